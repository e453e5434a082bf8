// tovra2-cli run as a script runs it, against simulated encoders on pseudo-terminals in real
// time: the fixture of the command line's tests.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/pty_host.h"
#include "sim/registration.h"
#include "system/comm.h"
#include "system/qt_comm.h"

inline std::string FileText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline std::vector<std::string> Fields(const std::string& csv) {
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false;
  for (const char c : csv) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  fields.push_back(field);
  return fields;
}

inline QJsonObject Json(const std::string& text) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

// What a terminal shows of `written`: its lines, "\r" back to a line's start, "\x1b[K" clearing
// the rest of it, each character written over what was there. `rewrites`: the line as it showed
// each time a "\r" went back over it, blanks and all.
struct Screen {
  std::vector<std::string> lines;  // the last one where the cursor stands
  std::vector<std::string> rewrites;
};
inline Screen Shown(const std::string& written) {
  Screen screen;
  std::vector<std::string> line;  // its characters
  size_t cursor = 0;
  const auto text = [&] {
    std::string t;
    for (const std::string& c : line) t += c;
    return t;
  };
  for (size_t i = 0; i < written.size();) {
    if (written[i] == '\r') {
      if (!line.empty()) screen.rewrites.push_back(text());
      cursor = 0;
      ++i;
    } else if (written[i] == '\n') {
      screen.lines.push_back(text());
      line.clear();
      cursor = 0;
      ++i;
    } else if (written.compare(i, 3, "\x1b[K") == 0) {
      line.resize(cursor);
      i += 3;
    } else {
      size_t n = 1;
      while (i + n < written.size() && (static_cast<unsigned char>(written[i + n]) & 0xC0) == 0x80)
        ++n;
      if (cursor < line.size())
        line[cursor] = written.substr(i, n);
      else
        line.push_back(written.substr(i, n));
      ++cursor;
      i += n;
    }
  }
  screen.lines.push_back(text());
  return screen;
}

// How many characters UTF-8 `text` holds.
inline size_t CharactersOf(const std::string& text) {
  size_t n = 0;
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// A runtime folder of the test's own, where simulated encoders register as virtual ports.
class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/tovra2-cli-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    runtime = folder;
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  }
  void TearDown() override {
    hosts.clear();
    ::unsetenv("XDG_RUNTIME_DIR");
    std::system(("rm -rf '" + runtime + "'").c_str());
  }

  // An encoder registered as `name`, hearing `baud`.
  sim::PtyHost& Encoder(const std::string& name, sim::EncoderConfig config = {},
                        uint32_t baud = 115200) {
    hosts.push_back(std::make_unique<sim::PtyHost>(config, baud));
    sim::PtyHost& host = *hosts.back();
    host.SetWireTime(true);
    EXPECT_TRUE(host.Start());
    const std::string link = sim::RegisterVirtualPort(name, host.SlavePath());
    EXPECT_FALSE(link.empty());
    links.emplace_back(link, host.SlavePath());
    return host;
  }
  // Every encoder gone, and its virtual port with it, as when the simulator ends.
  void Unplug() {
    hosts.clear();
    for (const auto& [link, target] : links) sim::UnregisterVirtualPort(link, target);
    links.clear();
  }

  // The encoder registered as `name` gone, and its port with it.
  void Pull(const std::string& name) {
    for (auto link = links.begin(); link != links.end(); ++link) {
      if (link->first.substr(link->first.rfind('/') + 1) != name) continue;
      std::erase_if(hosts, [&](const auto& host) { return host->SlavePath() == link->second; });
      sim::UnregisterVirtualPort(link->first, link->second);
      links.erase(link);
      return;
    }
    ADD_FAILURE() << "no encoder " << name;
  }

  // At rest at `counts` of 2^18, an 18-bit multiturn device.
  static sim::EncoderConfig AtRest(double counts) {
    sim::EncoderConfig c;
    c.startDegrees = counts * 360.0 / 262144.0;
    c.degreesPerSecond = 0;
    return c;
  }

  struct Run {
    int status = -1;  // as the shell has it: 128 + the signal's number where one ended it
    int signal = 0;   // the signal that ended it
    std::string out, err;
  };
  // How the program is started, besides its arguments.
  struct Setting {
    std::string locale = "C";
    std::vector<std::string> env;  // TERM, COLUMNS and others; none of the test's own
    int out = -1;                  // standard output: this descriptor, else the test's file
    std::string outPath;           // or this file
    bool closeOut = false;         // standard output not open at all
    int err = -1;                  // standard error: this descriptor, else the test's file
    std::vector<int> ignored;      // signals it starts with ignored
    long long fileLimit = -1;      // bytes a file may grow to (RLIMIT_FSIZE)
    bool group = false;            // a process group of its own
    uid_t user = 0;                // another user's (from root): its user and group id
  };
  // Starts `argv` as `setting` says, its output into files of the test's own.
  pid_t StartProgram(std::vector<std::string> argv, const Setting& setting) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string var = *e;
      if (var.rfind("LC_ALL=", 0) != 0 && var.rfind("TERM=", 0) != 0 &&
          var.rfind("COLUMNS=", 0) != 0)
        env.push_back(var);
    }
    env.push_back("LC_ALL=" + setting.locale);
    env.insert(env.end(), setting.env.begin(), setting.env.end());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    const std::string out = setting.outPath.empty() ? runtime + "/out" : setting.outPath;
    const std::string err = runtime + "/err";
    std::ofstream(runtime + "/out", std::ios::trunc);
    // Only what may be called between fork and exec in a program with threads.
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (setting.group) ::setpgid(0, 0);
      const int o =
          setting.out >= 0 ? setting.out : ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int e =
          setting.err >= 0 ? setting.err : ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(o, 1);
      ::dup2(e, 2);
      if (setting.user != 0 && (::setgid(setting.user) != 0 || ::setuid(setting.user) != 0))
        ::_exit(126);
      if (setting.closeOut) ::close(1);
      for (const int signal : setting.ignored) ::signal(signal, SIG_IGN);
      if (setting.fileLimit >= 0) {
        const rlimit limit{static_cast<rlim_t>(setting.fileLimit),
                           static_cast<rlim_t>(setting.fileLimit)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      }
      ::execve(args[0], args.data(), envp.data());
      ::_exit(127);
    }
    return pid;
  }
  pid_t Start(const std::vector<std::string>& args) { return Start(args, Setting()); }
  pid_t Start(const std::vector<std::string>& args, const Setting& setting) {
    std::vector<std::string> all = {TOVRA2_CLI};
    all.insert(all.end(), args.begin(), args.end());
    return StartProgram(all, setting);
  }
  pid_t Start(const std::vector<std::string>& args, const std::string& locale) {
    Setting setting;
    setting.locale = locale;
    return Start(args, setting);
  }
  // Waits for the program to end; one that has not after a minute is hung: ended, and a
  // failure.
  Run Wait(pid_t pid) {
    int status = 0;
    for (int i = 0; i < 6000 && ::waitpid(pid, &status, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (::waitpid(pid, &status, WNOHANG) == 0) {
      ADD_FAILURE() << "still running after a minute";
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
    Run run;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + run.signal;
    run.out = FileText(runtime + "/out");
    run.err = FileText(runtime + "/err");
    return run;
  }
  Run Cli(const std::vector<std::string>& args, const std::string& locale = "C") {
    return Wait(Start(args, locale));
  }
  Run Cli(const std::vector<std::string>& args, const Setting& setting) {
    return Wait(Start(args, setting));
  }
  // Waits until `path` holds `lines` lines (a hang-catcher: 30 s at most).
  static void AwaitLines(const std::string& path, size_t lines) {
    for (int i = 0; i < 3000 && Lines(FileText(path)).size() < lines; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Standard error on a pseudo-terminal `columns` wide (in raw mode: the bytes as written), or
  // on a pipe where `columns` is 0, read as it comes: Run::err holds what the program wrote
  // there; its output goes to the test's file as ever.
  Run CliWithStandardErrorOn(unsigned short columns, const std::vector<std::string>& args) {
    return CliWithStandardErrorOn(columns, args, Setting());
  }
  Run CliWithStandardErrorOn(unsigned short columns, const std::vector<std::string>& args,
                             Setting setting) {
    int reader = -1, writer = -1;
    if (columns > 0) {
      winsize size{};
      size.ws_col = columns;
      size.ws_row = 24;
      EXPECT_EQ(::openpty(&reader, &writer, nullptr, nullptr, &size), 0);
      termios raw{};
      ::tcgetattr(writer, &raw);
      ::cfmakeraw(&raw);
      ::tcsetattr(writer, TCSANOW, &raw);
    } else {
      int ends[2];
      EXPECT_EQ(::pipe(ends), 0);
      reader = ends[0];
      writer = ends[1];
    }
    ::fcntl(reader, F_SETFD, FD_CLOEXEC);
    ::fcntl(writer, F_SETFD, FD_CLOEXEC);
    setting.err = writer;
    const pid_t pid = Start(args, setting);
    ::close(writer);
    // Until the program's end closes its side: a pipe's end of file, a terminal's EIO.
    std::string err;
    std::thread drain([&] {
      char bytes[4096];
      for (;;) {
        const ssize_t n = ::read(reader, bytes, sizeof bytes);
        if (n > 0) {
          err.append(bytes, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
          continue;
        } else {
          break;
        }
      }
    });
    Run run = Wait(pid);
    drain.join();
    ::close(reader);
    run.err = err;
    return run;
  }

  // The poll requests an encoder has received.
  static size_t PollRequests(sim::PtyHost& host) {
    size_t n = 0;
    for (const sim::ReceivedFrame& frame : host.Frames())
      n += frame.bytes.size() == 1 &&
           std::string("13dsta").find(frame.bytes[0]) != std::string::npos;
    return n;
  }

  std::string runtime;
  std::vector<std::unique_ptr<sim::PtyHost>> hosts;
  std::vector<std::pair<std::string, std::string>> links;  // registered: the link, its target
};
