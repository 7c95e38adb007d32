// Runs the integration tests against one build: --tool=PATH --library=PATH
// name the host program and the library to copy into each host folder, and
// --runner=COMMAND (for example a wine64 command line) runs the host program.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The library's diagnostic log stays off unless a test turns it on.
  unsetenv("KFX_LOG");
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    for (const char* key : {"tool", "library", "runner"}) {
      const std::string flag = std::string("--") + key + "=";
      if (a.rfind(flag, 0) == 0) {
        std::string name = std::string("KFX_") + key;
        for (char& c : name) c = static_cast<char>(toupper(c));
        setenv(name.c_str(), a.substr(flag.size()).c_str(), 1);
      }
    }
  }
  return RUN_ALL_TESTS();
}
