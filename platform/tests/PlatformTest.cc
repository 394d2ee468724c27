#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <regex>

#include "platform/DevOverrides.h"
#include "platform/DiagnosticsLog.h"
#include "platform/HttpTransport.h"
#include "platform/InfoPlist.h"
#include "platform/LogText.h"
#include "platform/SupportFolder.h"
#include "platform/WebUrl.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/FakePlatform.h"
#include "platform/testing/LoopbackServer.h"

namespace orvistelle::platform {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(LanguageTag, IsTheFirstNamedLocaleWithoutEncodingOrModifier) {
  const std::pair<std::map<std::string, std::string>, std::optional<std::string>> rows[] = {
      {{{"LANG", "C.UTF-8"}}, std::nullopt}, {{{"LANG", "POSIX"}}, std::nullopt}, {{{"LANG", "sr_RS@latin"}}, "sr_RS"},
      {{{"LANG", "de_DE.UTF-8@euro"}}, "de_DE"}, {{{"LANGUAGE", "pt_PT:pt"}, {"LANG", "de_DE"}}, "pt_PT"},
      {{{"LANGUAGE", ":ja"}, {"LANG", "ko_KR.UTF-8"}}, "ko_KR"}, {{{"LC_ALL", "ja_JP"}, {"LANG", "de_DE"}}, "ja_JP"},
      {{{"LC_ALL", ""}, {"LC_MESSAGES", "fr_FR"}, {"LANG", "de_DE"}}, "fr_FR"}};
  for (const auto& [environment, tag] : rows) {
    auto lookup = [&e = environment](const char* name) { return e.contains(name) ? e.at(name).c_str() : nullptr; };
    EXPECT_EQ(LanguageTagFromEnvironment(lookup), tag) << tag.value_or("none");
  }
}

// A development override is taken only in a form that cannot be mistaken; anything else leaves the built-in value.
TEST(DevOverrides, TakeOnlyWellFormedValues) {
  const std::tuple<const char*, const char*, bool> rows[] = {
      {"ORVISTELLE_DEV_BACKEND", "http://127.0.0.1:5", true}, {"ORVISTELLE_DEV_BACKEND", "https://h/", false},
      {"ORVISTELLE_DEV_TIMER_MS", "3600000", true},           {"ORVISTELLE_DEV_TIMER_MS", "3600001", false},
      {"ORVISTELLE_DEV_TIMER_MS", "0", false},                {"ORVISTELLE_DEV_TIMER_MS", "5x", false},
      {"ORVISTELLE_DEV_HOME", "/tmp/h", true},                {"ORVISTELLE_DEV_HOME", "tmp/h", false}};
  for (const auto& [name, value, taken] : rows) {
    setenv(name, value, 1);
    EXPECT_EQ(DevBackendBase() || DevTimerPeriod() || DevHomeDirectory(), taken) << name << "=" << value;
    unsetenv(name);
  }
}

// Only the string values of the top-level dictionary; what is not such a property list is refused whole.
TEST(InfoPlist, TakesTheStringsOfATopLevelDictionary) {
  EXPECT_EQ(ParseInfoPlist(R"(<?xml version="1.0"?><!DOCTYPE plist><plist version="1.0"><dict><key>Id</key>
      <string>net.example</string><key>UI</key><true/><key>More</key><dict><key>In</key><string>x</string></dict>
      <key>Version</key><string>1.2 &amp; &lt;b&gt;</string></dict></plist>)"),
            (std::map<std::string, std::string>{{"Id", "net.example"}, {"Version", "1.2 & <b>"}}));
  EXPECT_FALSE(ParseInfoPlist("<plist><dict><key>a</key><string>&bogus;</string></dict></plist>"));
}

// Outside text can neither forge a line nor hide in one, and what is escaped already stays as it is.
TEST(LogText, MakesWhatBreaksALineOrSteersATerminalVisible) {
  const std::tuple<const char*, std::string, std::string> rows[] = {
      {"line feed", "1.2\n2026-01-01T00:00:00.000Z forged", "1.2\\n2026-01-01T00:00:00.000Z forged"},
      {"C0 controls", std::string("\r\t\0\x1b[31m", 8), "\\r\\t\\x00\\x1b[31m"},
      {"DEL", "a\x7f", "a\\x7f"},
      {"C1 controls", "\xc2\x80\xc2\x85\xc2\x9f", "\\u0080\\u0085\\u009f"},
      {"separators", "\xe2\x80\xa8\xe2\x80\xa9", "\\u2028\\u2029"},
      {"invalid UTF-8", "\xff\xc3(\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80\xf9\x80\x80\x80\xe2\x80",
       "\\xff\\xc3(\\xc0\\xaf\\xed\\xa0\\x80\\xf4\\x90\\x80\\x80\\xf9\\x80\\x80\\x80\\xe2\\x80"},
      {"text kept", "caf\xc3\xa9 \xc2\xa0\xe2\x80\xaf\xf0\x9f\x98\x80 \\n ~", "caf\xc3\xa9 \xc2\xa0\xe2\x80\xaf\xf0\x9f\x98\x80 \\n ~"}};
  for (const auto& [name, text, escaped] : rows) {
    EXPECT_EQ(EscapeLogText(text), escaped) << name;
    EXPECT_EQ(EscapeLogText(escaped), escaped) << name;
  }
}

// The system log and the support log get the same escaped text.
TEST(LogText, ReachesBothLogsEscaped) {
  testing::TempDir temp;
  testing::FakeClock clock{0};
  testing::RecordingLog systemLog;
  testing::ScopedFakes seams{&clock, &systemLog};
  SetDiagnosticsFolder(temp.path().string());
  Log("version 1.2\n[Orvistelle] forged\xe2\x80\xa8");
  const std::vector<std::string> lines = ReadDiagnosticsTail(DiagnosticsLogPath(), 9);
  SetDiagnosticsFolder("");
  EXPECT_EQ(systemLog.Take(), std::vector<std::string>{"[Orvistelle] version 1.2\\n[Orvistelle] forged\\u2028"});
  EXPECT_EQ(lines, std::vector<std::string>{"1970-01-01T00:00:00.000Z version 1.2\\n[Orvistelle] forged\\u2028"});
}

// True when the call came back within the limit; a call that hangs is left behind on its thread.
bool ReturnsWithin(std::chrono::milliseconds limit, std::function<void()> call) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> returned = done->get_future();
  std::thread([done, call = std::move(call)] {
    call();
    done->set_value();
  }).detach();
  return returned.wait_for(limit) == std::future_status::ready;
}

// Whatever lies at the log's paths, no caller waits on it, and nothing is written into it: the lines are lost.
TEST(DiagnosticsLog, NoObjectAtItsPathHoldsUpACaller) {
  testing::TempDir temp;
  testing::FakeClock clock{0};
  testing::RecordingLog systemLog;
  testing::ScopedFakes seams{&clock, &systemLog};
  const std::filesystem::path folder = temp.path() / "orvistelle", log = folder / kDiagnosticsLogName;
  int reader = -1;
  const std::tuple<const char*, std::function<void(const std::string&)>, size_t> rows[] = {
      {"FIFO", [](const std::string& at) { ::mkfifo(at.c_str(), 0600); }, 0},
      {"FIFO with a reader", [&reader](const std::string& at) {
         ::mkfifo(at.c_str(), 0600);
         if (reader < 0) reader = ::open(at.c_str(), O_RDONLY | O_NONBLOCK);
       }, 0},
      {"directory", [](const std::string& at) { std::filesystem::create_directory(at); }, 0},
      {"dangling link", [](const std::string& at) { std::filesystem::create_symlink("gone", at); }, 0},
      {"link to /dev/zero", [](const std::string& at) { std::filesystem::create_symlink("/dev/zero", at); }, 0},
      {"nothing", [](const std::string&) {}, 2}};
  setenv("XDG_STATE_HOME", temp.path().c_str(), 1);
  for (const auto& [name, lay, kept] : rows) {
    std::filesystem::create_directories(folder);
    lay(log.string());
    lay(log.string() + ".1");
    std::vector<std::string> lines;
    EXPECT_TRUE(ReturnsWithin(1s, [&lines] {
      SetDiagnosticsFolder("");
      StartDiagnosticsLog();
      Diagnose("one");
      Log("two");
      lines = ReadDiagnosticsTail(DiagnosticsLogPath(), 9);
    })) << name;
    EXPECT_EQ(lines.size(), kept) << name;
    char byte = 0;
    EXPECT_LE(::read(reader, &byte, 1), 0) << name;
    std::filesystem::remove_all(folder);
  }
  ::close(reader);
  unsetenv("XDG_STATE_HOME");
  SetDiagnosticsFolder("");
}

// What may be requested or opened in the browser: an absolute web address with a host and nothing hiding in it.
TEST(WebUrl, IsAnAbsoluteHttpAddressWithAHostAndNoUserInfo) {
  const std::pair<const char*, std::optional<std::string>> rows[] = {
      {"http://h", "h"}, {"HTTPS://Ex.Test:8443/p-_.~?q=%2F&r=[1]#f!$'()*+,;=@", "ex.test"},
      {"http://[::1]:8/", "[::1]"}, {"http://a%2fb.test/%20", std::nullopt}, {"http:/x", std::nullopt},
      {"http://", std::nullopt}, {"https://user:pw@host/x", std::nullopt}, {"https://@host/x", std::nullopt},
      {"http:///x", std::nullopt}, {"http://:80/x", std::nullopt}, {"http://h:8x/", std::nullopt},
      {"http://[::1/", std::nullopt}, {"https://h/a b", std::nullopt}, {"https://h/%2", std::nullopt},
      {"https://h/%g0", std::nullopt}, {"https://ex\xc3\xa4mple.test", std::nullopt}, {"ftp://h/x", std::nullopt},
      {"file:///etc/passwd", std::nullopt}, {"javascript:alert(1)//", std::nullopt}};
  for (const auto& [url, host] : rows) {
    EXPECT_EQ(WebUrlHost(url), host) << url;
    EXPECT_EQ(IsWebUrl(url), host.has_value()) << url;
  }
}

// A token or body never reaches another origin, a peer that stops talking, breaks off, speaks no HTTP or floods
// holds no caller and hands back nothing, and the log keeps neither credentials nor queries. The rows run at once, on threads sharing the connection pool and the log.
TEST(HttpTransport, AnswersOnlyFromTheOriginAskedWithinTheTimeAllowedAndLogsNoSecret) {
  testing::TempDir temp;
  testing::FakeClock clock{1'700'000'000.25};
  testing::ScopedFakes seams{&clock};
  fault::Latch latch;
  fault::RawPeer silent(fault::Silent(latch)), reset(fault::ResetMidBody()), notHttp(fault::NotHttp());
  fault::RawPeer flood(fault::Flood());
  testing::LoopbackServer loopback([&](httplib::Server& server) {
    server.Post("/land", [](const httplib::Request& request, httplib::Response& response) {
      response.status = 418;
      response.set_content(request.get_header_value("X-One") + request.body, "text/plain");
    });
    server.Post("/hop", [](const auto&, auto& response) { response.set_redirect("/land?secret", 307); });
    server.Post("/loop", [](const auto&, auto& response) { response.set_redirect("/loop", 307); });
    server.Post("/away", [&](const auto&, auto& response) { response.set_redirect(silent.BaseURL(), 307); });
  });
  const std::string base = "http://name:secret@" + loopback.BaseURL().substr(std::strlen("http://"));
  const std::tuple<std::string, int, std::optional<std::string>> rows[] = {
      {base + "/land?secret", 0, "1{}"}, {base + "/hop", 3, "1{}"}, {base + "/hop", 0, {}}, {base + "/loop", 3, {}},
      {base + "/away", 3, {}},           {silent.BaseURL(), 0, {}},  {"file:///etc/passwd", 0, {}},
      {reset.BaseURL(), 0, {}},          {notHttp.BaseURL(), 0, {}}, {flood.BaseURL(), 0, {}}};
  SetDiagnosticsFolder(temp.path().string());
  std::vector<std::thread> threads;
  for (const auto& row : rows) {
    threads.emplace_back([&row] {
      const auto& [url, redirects, body] = row;
      const auto start = std::chrono::steady_clock::now();
      HttpResponse response = HttpSend({.method = "POST", .url = url, .headers = {"X-One: 1"}, .body = "{}",
                                        .idle = 1s, .sameOriginRedirects = redirects});
      EXPECT_EQ(response.status, body ? 418 : 0) << url;
      EXPECT_EQ(response.body, body) << url;
      EXPECT_LT(std::chrono::steady_clock::now() - start, 3s) << url;
    });
  }
  for (std::thread& thread : threads) thread.join();
  latch.Open();
  EXPECT_EQ(silent.Accepted(), 1);
  const std::vector<std::string> lines = ReadDiagnosticsTail(DiagnosticsLogPath(), 99);
  SetDiagnosticsFolder("");
  EXPECT_EQ(lines.size(), 14u);  // one per exchange, each hop being one
  const std::regex line(R"(2023-11-14T22:13:20\.250Z http POST (127\.0\.0\.1:\d+)?/[\w/]* )"
                        R"(-> (418|307|(0|200) \(.+\)) in \d+ ms, direct)");
  for (const std::string& logged : lines) EXPECT_TRUE(std::regex_match(logged, line)) << logged;
}

// Where the process has its libcurl: hiding that file hides the library from a child.
std::string CurlFile() {
  Dl_info info{};
  void* curl = dlopen("libcurl.so.4", RTLD_NOW);
  return curl != nullptr && dladdr(dlsym(curl, "curl_easy_init"), &info) != 0 ? info.dli_fname : "/nonexistent";
}

// Each row asks from a fresh process in a mount namespace of its own whose /etc/hosts names the origin
// "orvistelle-origin.test": a host that is not loopback to the proxy decision, yet reachable without DNS. The proxy
// records the request line's target and forwards the request to the origin. GNOME's settings are read through GLib's
// key-file back end, which needs no session bus.
TEST(HttpTransport, GoesThroughTheDesktopsProxyExceptForLoopbackAndExcludedHosts) {
  testing::TempDir temp;
  testing::LoopbackServer origin([](httplib::Server& server) {
    server.Get("/land", [](const auto&, auto& response) { response.set_content("origin", "text/plain"); });
  });
  std::mutex mutex;
  std::vector<std::string> forwarded;
  testing::LoopbackServer proxy([&](httplib::Server& server) {
    server.Get(".*", [&](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard lock(mutex);
      forwarded.push_back(request.path);
      httplib::Result answer = httplib::Client(origin.BaseURL()).Get(request.path.substr(request.path.rfind('/')));
      response.set_content(answer ? answer->body : "", "text/plain");
    });
  });
  const std::string originPort = origin.BaseURL().substr(origin.BaseURL().rfind(':') + 1);
  const std::string proxyPort = proxy.BaseURL().substr(proxy.BaseURL().rfind(':') + 1);
  const std::string named = "http://orvistelle-origin.test:" + originPort + "/land";
  const std::string viaProxy = "200 proxy 127.0.0.1:" + proxyPort + " origin";
  const std::string envProxy = "http_proxy=http://name:secret@127.0.0.1:" + proxyPort;
  const std::string probe = R"(exec "$1" "$2")";
  struct Row {
    const char* name;
    std::vector<std::string> environment;
    std::string script, url, printed;
    bool proxied;
  };
  const Row rows[] = {
      {"environment", {envProxy}, probe, named, viaProxy, true},
      {"GNOME settings", {"DESKTOP_SESSION=gnome", "GSETTINGS_BACKEND=keyfile"}, probe, named, viaProxy, true},
      {"no_proxy", {envProxy, "no_proxy=orvistelle-origin.test"}, probe, named, "200 direct origin", false},
      {"loopback", {envProxy}, probe, origin.BaseURL() + "/land", "200 direct origin", false},
      {"without libcurl", {envProxy}, "mount --bind /dev/null " + CurlFile() + " && " + probe, named, "0  ", false}};
  std::ofstream(temp.path() / "hosts") << "127.0.0.1 orvistelle-origin.test\n";
  std::filesystem::create_directories(temp.path() / "glib-2.0/settings");
  std::ofstream(temp.path() / "glib-2.0/settings/keyfile")
      << "[system/proxy]\nmode='manual'\n[system/proxy/http]\nhost='127.0.0.1'\nport=" << proxyPort << "\n";
  for (const Row& row : rows) {
    std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "HOME=" + temp.path().string(),
                                            "XDG_CONFIG_HOME=" + temp.path().string(),
                                            "XDG_RUNTIME_DIR=" + temp.path().string()};
    environment.insert(environment.end(), row.environment.begin(), row.environment.end());
    const testing::ChildRun run = testing::RunChild(
        {"/usr/bin/unshare", "--map-root-user", "--mount", "/bin/sh", "-c",
         R"(mount --bind "$0" /etc/hosts && )" + row.script, (temp.path() / "hosts").string(), HTTP_PROBE, row.url},
        environment, temp.path(), 30s);
    std::lock_guard lock(mutex);
    EXPECT_EQ(run.out, row.printed) << row.name << ": " << run.err;
    EXPECT_EQ(forwarded, row.proxied ? std::vector<std::string>{named} : std::vector<std::string>{}) << row.name;
    forwarded.clear();
  }
}


// A host started with another HOME must find the app's files; the database, which may be remote, is asked once.
TEST(SupportFolder, FollowsTheUserDatabaseAskedOncePerProcess) {
  for (const auto& [database, expected] : {std::pair("/db", "/db"), std::pair("", "/env")}) {
    testing::FakeHome home("/env", database);
    ScopedSeam<Home> fake(&home);
    EXPECT_EQ(SupportFolder(), std::string(expected) + "/.local/share/orvistelle") << database;
  }
  setenv("ORVISTELLE_DEV_HOME", "/first", 1);
  const std::string first = SupportFolder();
  setenv("ORVISTELLE_DEV_HOME", "/second", 1);
  EXPECT_EQ(std::pair(first, SupportFolder()), std::pair(first, std::string("/first/.local/share/orvistelle")));
  unsetenv("ORVISTELLE_DEV_HOME");
}

// As the desktop's own tools read user-dirs.dirs: the last assignment, "$HOME" expanded, the home itself meaning none.
TEST(VideosFolder, IsTheOneUserDirsNamesElseVideos) {
  const std::tuple<const char*, const char*, const char*> rows[] = {
      {"none", nullptr, "/h/Videos"},
      {"expanded", "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n", "/h/Filme"},
      {"absolute, spaced", "  XDG_VIDEOS_DIR = \"/media/v/\"", "/media/v"},
      {"the last", "XDG_VIDEOS_DIR=\"$HOME/a\"\nXDG_VIDEOS_DIR=\"$HOME/b\"\n", "/h/b"},
      {"turned off", "XDG_VIDEOS_DIR=\"$HOME/\"", "/h/Videos"},
      {"no assignment", "# XDG_VIDEOS_DIR=\"/a\"\nXDG_VIDEOS_DIRS=\"/b\"\nXDG_MUSIC_DIR=\"/c\"\n"
                        "XDG_VIDEOS_DIR=\"$HOMEX/d\"\nXDG_VIDEOS_DIR=/e\nXDG_VIDEOS_DIR=\"/f", "/h/Videos"}};
  testing::TempDir config;
  testing::FakeHome home("/h");
  ScopedSeam<Home> fake(&home);
  const auto getenv = [&config](const char*) { return config.path().c_str(); };
  for (const auto& [what, text, expected] : rows) {
    if (text != nullptr) std::ofstream(config.path() / "user-dirs.dirs") << text;
    EXPECT_EQ(VideosFolder(getenv), expected) << what;
  }
}

// Every entry under `root`, links not followed: "folder", "link <target>", "pipe", or a file's mode and contents.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const fs::file_status status = entry.symlink_status();
    std::string& seen = entries[entry.path().lexically_relative(root).string()];
    if (fs::is_symlink(status)) seen = "link " + fs::read_symlink(entry.path()).string();
    else if (fs::is_directory(status)) seen = "folder";
    else if (fs::is_fifo(status)) seen = "pipe";
    else seen = (status.permissions() == fs::perms(0600) ? "private " : "shared ") + testing::ReadWholeFile(entry);
  }
  return entries;
}

// Lays out "path=contents" as a file readable by all, "path>target" as a symbolic link, "path|" as a pipe, and any
// other path as a folder.
void Lay(const fs::path& root, const std::string& spec) {
  const size_t mark = spec.find_first_of("=>|");
  const fs::path path = root / spec.substr(0, mark);
  fs::create_directories(mark == std::string::npos ? path : path.parent_path());
  if (mark == std::string::npos) return;
  if (spec[mark] == '>') fs::create_symlink(spec.substr(mark + 1), path);
  if (spec[mark] == '|') mkfifo(path.c_str(), 0600);
  if (spec[mark] != '=') return;
  std::ofstream(path) << spec.substr(mark + 1);
  fs::permissions(path, fs::perms(0644));
}

// Moving "old/in/item" to "new/item": only a real file or folder, never over one, never through a link; every
// folder of the old path that is left empty goes, and the file becomes its owner's alone.
TEST(MoveFromEarlierPlace, MovesOnlyWhatIsReallyThereAndClearsTheEmptiedFolders) {
  using Entries = std::map<std::string, std::string>;
  const std::tuple<const char*, std::vector<std::string>, Entries> rows[] = {
      {"a file", {"old/in/item=s"}, {{"new", "folder"}, {"new/item", "private s"}}},
      {"a file beside another", {"old/in/item=s", "old/keep=k"},
       {{"new", "folder"}, {"new/item", "private s"}, {"old", "folder"}, {"old/keep", "shared k"}}},
      {"a taken place", {"old/in/item=s", "new/item=t"},
       {{"new", "folder"}, {"new/item", "shared t"}, {"old", "folder"}, {"old/in", "folder"},
        {"old/in/item", "shared s"}}},
      {"a linked file", {"away=a", "old/in/item>../../away"},
       {{"away", "shared a"}, {"old", "folder"}, {"old/in", "folder"}, {"old/in/item", "link ../../away"}}},
      {"a linked folder on the way", {"away/item=a", "old/in>../away"},
       {{"away", "folder"}, {"away/item", "shared a"}, {"old", "folder"}, {"old/in", "link ../away"}}},
      {"a pipe", {"old/in/item|"}, {{"old", "folder"}, {"old/in", "folder"}, {"old/in/item", "pipe"}}},
      {"empty folders", {"old/in"}, {}}};
  for (const auto& [what, laid, expected] : rows) {
    testing::TempDir root;
    for (const std::string& spec : laid) Lay(root.path(), spec);
    MoveFromEarlierPlace(root.path().string(), "old/in/item", (root.path() / "new/item").string());
    EXPECT_EQ(Tree(root.path()), expected) << what;
  }
  // Across file systems a file is written anew, privately, and the earlier one goes.
  testing::TempDir root;
  Lay(root.path(), "old/in/item=s");
  const fs::path away = "/dev/shm/orvistelle-test-" + std::to_string(getpid());
  MoveFromEarlierPlace(root.path().string(), "old/in/item", (away / "item").string());
  EXPECT_EQ(std::pair(Tree(away), Tree(root.path())), std::pair(Entries{{"item", "private s"}}, Entries{}));
  fs::remove_all(away);
}

}  // namespace
}  // namespace orvistelle::platform
