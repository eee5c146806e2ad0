// Runs a Windows program as a user's shell would, with real anonymous
// pipes for its standard input, output and error (Wine's cmd hands a
// seekable temporary file to the right side of `|`, so a pipe through cmd
// would test a file), and keeps what it wrote. Used by the command-line
// comparison test.
//
// Usage: cli_driver CASES PROGRAM
// CASES is a UTF-8 file of blocks:
//   case NAME           writes NAME.out, NAME.err, NAME.status (exit code)
//   stdin FILE          standard input is a pipe fed from FILE; without
//                       it, a pipe that ends at once
//   read-stdout BYTES   closes standard output after reading that many
//                       bytes, and writes NAME.fed: "FED of TOTAL" bytes of
//                       the standard input that the program took
//   arg TEXT            one argument, as it is (repeated)
//   end
// The program runs in the current directory; one that runs longer than
// a minute is ended, and its status is "timeout".
// clang-format off
#include <windows.h>
// clang-format on

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "text/encoding.h"

namespace {

using qalvoren::WideFromUtf8;

struct Case {
  std::string name;
  std::string stdinFile;
  long long readStdout = -1;  // bytes, or -1 for all
  std::vector<std::string> args;
};

// Quotes one argument so that the C runtime's and CommandLineToArgvW's
// splitting give it back unchanged.
std::wstring Quote(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return arg;
  }
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(2 * backslashes, L'\\');  // before the closing quote
  out.push_back(L'"');
  return out;
}

std::vector<Case> ReadCases(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<Case> cases;
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t space = line.find(' ');
    const std::string key = line.substr(0, space);
    const std::string value =
        space == std::string::npos ? "" : line.substr(space + 1);
    if (key == "case") {
      cases.push_back({value, "", -1, {}});
    } else if (key == "stdin") {
      cases.back().stdinFile = value;
    } else if (key == "read-stdout") {
      cases.back().readStdout = std::stoll(value);
    } else if (key == "arg") {
      cases.back().args.push_back(value);
    }
  }
  return cases;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Reads `pipe` to its end, or until `limit` bytes when limit >= 0, then
// closes it.
void Drain(HANDLE pipe, std::string* got, long long limit) {
  char buffer[65536];
  DWORD n = 0;
  while (limit < 0 || (long long)got->size() < limit) {
    DWORD want = sizeof buffer;
    if (limit >= 0)
      want = DWORD(std::min<long long>(want, limit - got->size()));
    if (!::ReadFile(pipe, buffer, want, &n, nullptr) || n == 0) break;
    got->append(buffer, n);
  }
  ::CloseHandle(pipe);
}

// Writes `bytes` into `pipe` until done or the reader is gone, then closes
// it; `*fed` counts what was taken.
void Feed(HANDLE pipe, const std::string& bytes, uint64_t* fed) {
  while (*fed < bytes.size()) {
    const DWORD want = DWORD(std::min<uint64_t>(65536, bytes.size() - *fed));
    DWORD n = 0;
    if (!::WriteFile(pipe, bytes.data() + *fed, want, &n, nullptr)) break;
    *fed += n;
  }
  ::CloseHandle(pipe);
}

bool RunCase(const std::wstring& program, const Case& c) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE inRead, inWrite, outRead, outWrite, errRead, errWrite;
  if (!::CreatePipe(&inRead, &inWrite, &inherit, 0) ||
      !::CreatePipe(&outRead, &outWrite, &inherit, 0) ||
      !::CreatePipe(&errRead, &errWrite, &inherit, 0)) {
    return false;
  }
  // The child gets only its own ends.
  for (HANDLE mine : {inWrite, outRead, errRead}) {
    ::SetHandleInformation(mine, HANDLE_FLAG_INHERIT, 0);
  }
  std::wstring line = Quote(program);
  for (const std::string& arg : c.args) line += L" " + Quote(WideFromUtf8(arg));

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inRead;
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                        nullptr, nullptr, &startup, &process)) {
    std::fprintf(stderr, "cli_driver: cannot start the program (error %lu)\n",
                 ::GetLastError());
    return false;
  }
  ::CloseHandle(process.hThread);
  for (HANDLE theirs : {inRead, outWrite, errWrite}) ::CloseHandle(theirs);

  const std::string input =
      c.stdinFile.empty() ? std::string() : ReadWholeFile(c.stdinFile);
  uint64_t fed = 0;
  std::string out, err;
  std::thread feeder(Feed, inWrite, std::cref(input), &fed);
  std::thread outReader(Drain, outRead, &out, c.readStdout);
  std::thread errReader(Drain, errRead, &err, -1);

  std::string status;
  if (::WaitForSingleObject(process.hProcess, 60000) == WAIT_TIMEOUT) {
    ::TerminateProcess(process.hProcess, 255);
    ::WaitForSingleObject(process.hProcess, INFINITE);
    status = "timeout";
  } else {
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    status = std::to_string(code);
  }
  ::CloseHandle(process.hProcess);
  feeder.join();
  outReader.join();
  errReader.join();

  WriteFile(c.name + ".out", out);
  WriteFile(c.name + ".err", err);
  WriteFile(c.name + ".status", status + "\n");
  if (c.readStdout >= 0) {
    WriteFile(c.name + ".fed", std::to_string(fed) + " of " +
                                   std::to_string(input.size()) + "\n");
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: cli_driver CASES PROGRAM\n");
    return 2;
  }
  const std::wstring program = WideFromUtf8(argv[2]);
  for (const Case& c : ReadCases(argv[1])) {
    if (!RunCase(program, c)) return 1;
  }
  return 0;
}
