// SPDX-License-Identifier: Apache-2.0
// The firewall rules shipped with the console open exactly the UDP ports the
// console listens on: the ten status ports and the bootloader's local port.
// A port missing there means receivers that are never found behind a firewall.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "kt3comm/bootloader.h"
#include "kt3comm/kinds.h"

namespace {

using PortSet = std::set<unsigned>;

PortSet ListenedPorts() {
  PortSet ports(kt3::kStatusPorts.begin(), kt3::kStatusPorts.end());
  ports.insert(kt3::kPortBootloaderLocal);
  return ports;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

unsigned ParsePort(const std::string& text) {
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.find_first_not_of("0123456789"), std::string::npos) << text;
  const unsigned long port = text.empty() || text.size() > 5 ? 0 : std::stoul(text);
  EXPECT_TRUE(port > 0 && port < 65536) << text;
  return static_cast<unsigned>(port);
}

TEST(FirewallRules, FirewalldServiceOpensTheListenedUdpPorts) {
  tinyxml2::XMLDocument doc;
  ASSERT_EQ(doc.LoadFile(KT3_PACKAGING_DIR "/firewall/kt3-console.xml"), tinyxml2::XML_SUCCESS);
  const tinyxml2::XMLElement* service = doc.RootElement();
  ASSERT_NE(service, nullptr);
  EXPECT_STREQ(service->Name(), "service");
  ASSERT_NE(service->FirstChildElement("short"), nullptr);
  ASSERT_NE(service->FirstChildElement("description"), nullptr);

  PortSet ports;
  for (auto* port = service->FirstChildElement("port"); port; port = port->NextSiblingElement("port")) {
    const char* protocol = port->Attribute("protocol");
    const char* number = port->Attribute("port");
    ASSERT_TRUE(protocol && number);
    EXPECT_STREQ(protocol, "udp") << number;
    EXPECT_TRUE(ports.insert(ParsePort(number)).second) << "listed twice: " << number;
  }
  EXPECT_EQ(ports, ListenedPorts());
}

TEST(FirewallRules, UfwProfileOpensTheListenedUdpPorts) {
  std::istringstream profile(ReadText(KT3_PACKAGING_DIR "/firewall/kt3-console.ufw"));
  std::string line;
  std::string section, title, ports;
  while (std::getline(profile, line)) {
    if (line.starts_with("[")) section = line;
    if (line.starts_with("title=")) title = line.substr(6);
    if (line.starts_with("ports=")) ports = line.substr(6);
  }
  // The section name is what "ufw allow kt3-console" looks up.
  EXPECT_EQ(section, "[kt3-console]");
  EXPECT_FALSE(title.empty());

  // One udp list "p1,p2,.../udp"; ufw takes at most 15 ports in one list.
  const std::string suffix = "/udp";
  ASSERT_TRUE(ports.ends_with(suffix)) << ports;
  std::istringstream list(ports.substr(0, ports.size() - suffix.size()));
  PortSet listed;
  std::size_t count = 0;
  for (std::string item; std::getline(list, item, ',');) {
    listed.insert(ParsePort(item));
    ++count;
  }
  EXPECT_LE(count, 15u);
  EXPECT_EQ(count, listed.size()) << "a port listed twice";
  EXPECT_EQ(listed, ListenedPorts());
}

}  // namespace
