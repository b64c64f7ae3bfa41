// SPDX-License-Identifier: Apache-2.0
// What a hostile file of the largest accepted size costs before it is refused:
// a configuration file made of attributes, one made of elements, and a JSON
// object with tens of thousands of keys. Next to them, an ordinary file of a
// receiver's largest configuration.
#include <benchmark/benchmark.h>

#include <string>

#include "errors.h"
#include "input_file.h"
#include "kt3console/config_file.h"

namespace {

std::string Fill(std::string head, const std::string& unit, const std::string& tail, std::size_t size) {
  while (head.size() + unit.size() + tail.size() < size) head += unit;
  return head + tail;
}

std::string WithAttributes() {
  std::string text = "<KT3_CONFIG><CONTENT";
  for (int i = 0; text.size() < kt3console::kMaxConfigFileSize - 40; ++i)
    text += " a" + std::to_string(i) + "=\"1\"";
  return text + "/></KT3_CONFIG>";
}

// Just within every bound: as many elements as allowed, each with as many
// attributes as allowed; parsed in full, then refused for what it holds.
std::string AtTheBounds() {
  std::string element = "<X";
  for (int i = 0; i < 32; ++i) element += " a" + std::to_string(i) + "=''";
  element += "/>";
  std::string text = "<KT3_CONFIG><CONTENT>";
  for (int i = 0; i < 4000 && text.size() + element.size() < 1000000; ++i) text += element;
  return text + "</CONTENT></KT3_CONFIG>";
}

std::string Largest() {
  std::string pids;
  for (int pid = 1; pid <= 32; ++pid) {
    pids += "<PID Number=\"" + std::to_string(pid) + "\" Processing=\"MPE\">";
    for (int d = 1; d <= 16; ++d)
      pids += "<DESTINATION IPAddress=\"10.0.0." + std::to_string(d) + "\" Port=\"5000\"/>";
    pids += "</PID>";
  }
  return R"(<KT3_CONFIG><SATELLITE><SIGNAL RF="1200.5" SymbolRate="27.5"/><LNB><LNBSpec/>)"
         R"(<LNBControl/></LNB></SATELLITE><CONTENT><TRANSPORT_STREAM PIDS="Selected">)" +
         pids + "</TRANSPORT_STREAM></CONTENT></KT3_CONFIG>";
}

void ConfigFile(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    const kt3console::LoadParse parsed = kt3console::ParseConfigDocument(text, 12, false);
    benchmark::DoNotOptimize(parsed.error);
  }
  state.SetLabel(std::to_string(text.size()) + " bytes");
}

void Json(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    try {
      benchmark::DoNotOptimize(kt3::cli::ParseJsonText(text, "bench"));
    } catch (const kt3::cli::CommandError&) {
    }
  }
  state.SetLabel(std::to_string(text.size()) + " bytes");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string attributes = WithAttributes();
  const std::string elements =
      Fill("<KT3_CONFIG><CONTENT>", "<X/>", "</CONTENT></KT3_CONFIG>", kt3console::kMaxConfigFileSize);
  const std::string largest = Largest();
  std::string keys = "{";
  for (int i = 0; keys.size() < kt3::cli::kMaxInputFileBytes - 20; ++i)
    keys += (i != 0 ? ",\"" : "\"") + std::to_string(i) + "\":0";
  keys += "}";
  benchmark::RegisterBenchmark("config file of attributes (refused)", ConfigFile, attributes);
  benchmark::RegisterBenchmark("config file of elements (refused)", ConfigFile, elements);
  benchmark::RegisterBenchmark("config file at the bounds (parsed)", ConfigFile, AtTheBounds());
  benchmark::RegisterBenchmark("largest receiver file (accepted)", ConfigFile, largest);
  benchmark::RegisterBenchmark("JSON object of 1 MiB of keys (refused)", Json, keys);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
