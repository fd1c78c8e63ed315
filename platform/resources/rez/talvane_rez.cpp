// talvane_rez: compiles resource definitions into a resource file at build time.
//
//   talvane_rez -o <output file> <definition file>...
//
// The definitions of every file go into one resource file, in the order
// given. A mistake is printed as "<file>:<line>: <what>" and nothing is
// written; the exit status is then 1 (2 for a usage or file error).
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ResourceFile.h"
#include "ResourceStore.h"
#include "RezCompiler.h"

int main(int argc, char** argv) {
  std::string output;
  std::vector<std::string> inputs;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-o" && i + 1 < argc) {
      output = argv[++i];
    } else {
      inputs.push_back(arg);
    }
  }
  if (output.empty() || inputs.empty()) {
    std::fprintf(stderr, "usage: talvane_rez -o <output file> <definition file>...\n");
    return 2;
  }
  ResourceFileImage image;
  for (const std::string& input : inputs) {
    std::ifstream in(input, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "talvane_rez: cannot read %s\n", input.c_str());
      return 2;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string message;
    if (CompileResourceDefinitions(text.str(), input, &image, &message) != noErr) {
      std::fprintf(stderr, "%s\n", message.c_str());
      return 1;
    }
  }
  std::vector<UInt8> bytes;
  if (SerializeResourceFile(image, &bytes) != noErr) {
    std::fprintf(stderr, "talvane_rez: the resources do not fit in one resource file\n");
    return 1;
  }
  OSErr err = WriteResourceFileBytes(output, true, bytes, false);
  if (err != noErr) {
    std::fprintf(stderr, "talvane_rez: error %d writing %s\n", int(err), output.c_str());
    return 2;
  }
  return 0;
}
