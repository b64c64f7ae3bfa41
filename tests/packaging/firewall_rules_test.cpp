// SPDX-License-Identifier: Apache-2.0
// The firewall rules shipped with the packages open exactly the ports each
// program listens on: the console the ten status ports and the bootloader's
// local port (UDP), the exporter the ten status ports (UDP) and its web port
// (TCP). A port missing there means receivers that are never found, or an
// exporter Prometheus never reaches, behind a firewall.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kt3comm/bootloader.h"
#include "kt3comm/kinds.h"
#ifdef KT3_WITH_EXPORTER
#include "option_values.h"
#endif

namespace {

using PortSet = std::set<unsigned>;
using PortsByProtocol = std::map<std::string, PortSet>;

struct Product {
  std::string name;
  PortsByProtocol ports;
};

std::vector<Product> Products() {
  const PortSet status(kt3::kStatusPorts.begin(), kt3::kStatusPorts.end());
  PortSet console = status;
  console.insert(kt3::kPortBootloaderLocal);
  std::vector<Product> products = {{"kt3-console", {{"udp", console}}}};
#ifdef KT3_WITH_EXPORTER
  products.push_back({"kt3-exporter", {{"udp", status}, {"tcp", {kt3exporter::kDefaultWebPort}}}});
#endif
  return products;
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

TEST(FirewallRules, FirewalldServicesOpenTheListenedPorts) {
  for (const Product& product : Products()) {
    SCOPED_TRACE(product.name);
    tinyxml2::XMLDocument doc;
    const std::string path = std::string(KT3_PACKAGING_DIR "/firewall/") + product.name + ".xml";
    ASSERT_EQ(doc.LoadFile(path.c_str()), tinyxml2::XML_SUCCESS);
    const tinyxml2::XMLElement* service = doc.RootElement();
    ASSERT_NE(service, nullptr);
    EXPECT_STREQ(service->Name(), "service");
    ASSERT_NE(service->FirstChildElement("short"), nullptr);
    ASSERT_NE(service->FirstChildElement("description"), nullptr);

    PortsByProtocol ports;
    for (auto* port = service->FirstChildElement("port"); port; port = port->NextSiblingElement("port")) {
      const char* protocol = port->Attribute("protocol");
      const char* number = port->Attribute("port");
      ASSERT_TRUE(protocol && number);
      EXPECT_TRUE(ports[protocol].insert(ParsePort(number)).second) << "listed twice: " << number;
    }
    EXPECT_EQ(ports, product.ports);
  }
}

TEST(FirewallRules, UfwProfilesOpenTheListenedPorts) {
  for (const Product& product : Products()) {
    SCOPED_TRACE(product.name);
    std::istringstream profile(ReadText(KT3_PACKAGING_DIR "/firewall/" + product.name + ".ufw"));
    std::string line;
    std::string section, title, ports;
    while (std::getline(profile, line)) {
      if (line.starts_with("[")) section = line;
      if (line.starts_with("title=")) title = line.substr(6);
      if (line.starts_with("ports=")) ports = line.substr(6);
    }
    // The section name is what "ufw allow <name>" looks up.
    EXPECT_EQ(section, "[" + product.name + "]");
    EXPECT_FALSE(title.empty());

    // Lists "p1,p2,.../protocol" separated by '|'; ufw takes at most 15 ports in one list.
    PortsByProtocol listed;
    std::istringstream lists(ports);
    for (std::string entry; std::getline(lists, entry, '|');) {
      const std::size_t slash = entry.rfind('/');
      ASSERT_NE(slash, std::string::npos) << entry;
      const std::string protocol = entry.substr(slash + 1);
      std::istringstream list(entry.substr(0, slash));
      std::size_t count = 0;
      for (std::string item; std::getline(list, item, ',');) {
        EXPECT_TRUE(listed[protocol].insert(ParsePort(item)).second) << "listed twice: " << item;
        ++count;
      }
      EXPECT_LE(count, 15u);
    }
    EXPECT_EQ(listed, product.ports);
  }
}

}  // namespace
