#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <regex>

#include "platform/Base64.h"
#include "platform/DevOverrides.h"
#include "platform/DiagnosticsLog.h"
#include "platform/HttpTransport.h"
#include "platform/InfoPlist.h"
#include "platform/Json.h"
#include "platform/LogText.h"
#include "platform/SupportFolder.h"
#include "platform/WebUrl.h"
#include "platform/linux/DesktopEntry.h"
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
    EXPECT_EQ(LanguageTagFromEnvironment(lookup), tag) << ::testing::PrintToString(environment);
  }
}

// A development override is taken only in a form that cannot be mistaken; anything else leaves the built-in value.
TEST(DevOverrides, TakeOnlyWellFormedValues) {
  const auto taken = [] {  // every override read, "" for none
    return DevBackendBase().value_or("") + DevHomeDirectory().value_or("") + DevUpdateKey().value_or("") +
           (DevTimerPeriod() ? std::to_string(DevTimerPeriod()->count()) + " ms" : "");
  };
  const std::tuple<const char*, const char*, std::string> rows[] = {
      {"ORVISTELLE_DEV_BACKEND", "http://127.0.0.1:5", "http://127.0.0.1:5"},
      {"ORVISTELLE_DEV_BACKEND", "https://h/", ""},        {"ORVISTELLE_DEV_BACKEND", "https://h/a b", ""},
      {"ORVISTELLE_DEV_BACKEND", "ftp://h", ""},           {"ORVISTELLE_DEV_TIMER_MS", "3600000", "3600000 ms"},
      {"ORVISTELLE_DEV_TIMER_MS", "1", "1 ms"},            {"ORVISTELLE_DEV_TIMER_MS", "3600001", ""},
      {"ORVISTELLE_DEV_TIMER_MS", "0", ""},                {"ORVISTELLE_DEV_TIMER_MS", "5x", ""},
      {"ORVISTELLE_DEV_HOME", "/tmp/h", "/tmp/h"},         {"ORVISTELLE_DEV_HOME", "tmp/h", ""},
      {"ORVISTELLE_DEV_UPDATE_KEY", "a2V5", "a2V5"}};
  for (const auto& [name, value, read] : rows) {
    setenv(name, value, 1);
    EXPECT_EQ(taken(), read) << name << "=" << value;
    unsetenv(name);
  }
}

// A malformed signature or token must be refused whole, never read in part.
TEST(Base64, DecodesOnlyWhatTheAlphabetAndPaddingRuleAllow) {
  using enum Base64Padding;
  // Name, text, whether in the URL-safe alphabet, padding rule, bytes.
  const std::tuple<const char*, std::string_view, bool, Base64Padding, std::optional<std::string>> rows[] = {
      {"empty", "", false, kRequired, ""}, {"whole group", "TWFu", false, kRequired, "Man"},
      {"two padding", "TQ==", false, kRequired, "M"}, {"one padding", "TWE=", false, kRequired, "Ma"},
      {"required padding missing", "TWE", false, kRequired, {}}, {"past the group", "TWFu====", false, kRequired, {}},
      {"only padding", "====", false, kRequired, {}}, {"padding inside", "TQ==TWFu", false, kRequired, {}},
      {"white space", "TWFu\n", false, kRequired, {}}, {"non-ASCII", "TWF\xc3", false, kRequired, {}},
      {"standard", "+/8=", false, kRequired, "\xfb\xff"}, {"url in standard", "-_8=", false, kRequired, {}},
      {"url", "-_-_-w", true, kForbidden, "\xfb\xff\xbf\xfb"}, {"standard in url", "+/8", true, kForbidden, {}},
      {"forbidden padding", "TWE=", true, kForbidden, {}}, {"lone last character", "TWFuT", true, kForbidden, {}},
      {"optional absent", "TWE", true, kOptional, "Ma"}, {"optional in part", "TQ=", true, kOptional, "M"},
      {"optional past the group", "TWE==", true, kOptional, {}}};
  for (const auto& [name, text, url, padding, bytes] : rows) {
    EXPECT_EQ(url ? DecodeBase64Url(text, padding) : DecodeBase64(text, padding), bytes) << name;
    if (bytes && (!url || text.find('=') == text.npos)) {  // encoded: the standard alphabet padded, the URL one not
      EXPECT_EQ(url ? EncodeBase64Url(*bytes) : EncodeBase64(*bytes), text) << name << " encoded";
    }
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

// What the desktop's own readers take from an entry, and what makes a file no entry at all.
TEST(DesktopEntry, ReadsTheMainGroupAndRefusesWhatIsNoEntry) {
  using Entry = std::map<std::string, std::string>;
  const std::tuple<const char*, const char*, std::optional<Entry>> rows[] = {
      {"escapes, a locale, the first value", "# c\n[Desktop Entry]\nName[de_DE@euro]= \\sa\\tb\\\\\nName=x\nName=y\n"
       "[Other]\nKey=v\n", Entry{{"Name[de_DE@euro]", " a\tb\\"}, {"Name", "x"}}},
      {"a key outside A-Za-z0-9-", "[Desktop Entry]\nNa_me=x\n", std::nullopt},
      {"a locale outside its characters", "[Desktop Entry]\nName[d e]=x\n", std::nullopt},
      {"another group first", "[Other]\n[Desktop Entry]\nName=x\n", std::nullopt},
      {"a line that is no key=value", "[Desktop Entry]\nName\n", std::nullopt}};
  for (const auto& [name, text, entry] : rows) EXPECT_EQ(ParseDesktopEntry(text), entry) << name;
}

// Outside text can neither forge a line nor hide in one, and what is escaped already stays as it is.
// A member of another type reads exactly as a missing one, so no caller can mistake a number for a string.
TEST(Json, ReadsAMemberOnlyAsTheTypeAsked) {
  const std::optional<Json> object = JsonObject(R"({"s":"x","e":"","n":2.5,"b":true,"o":{},"a":[]})");
  ASSERT_TRUE(object);
  const struct {
    const char* key;
    std::optional<std::string> string{}, nonEmpty{};
    std::optional<double> number{};
    bool isObject = false;
  } rows[] = {{.key = "s", .string = "x", .nonEmpty = "x"}, {.key = "e", .string = ""}, {.key = "n", .number = 2.5},
              {.key = "b"}, {.key = "o", .isObject = true}, {.key = "a"}, {.key = "missing"}};
  for (const auto& row : rows) {
    EXPECT_EQ(std::tuple(StringMember(*object, row.key), NonEmptyStringMember(*object, row.key),
                         NumberMember(*object, row.key), ObjectMember(*object, row.key) != nullptr),
              std::tuple(row.string, row.nonEmpty, row.number, row.isObject)) << row.key;
  }
  for (const char* notAnObject : {"[]", "\"x\"", "{", ""}) EXPECT_FALSE(JsonObject(notAnObject)) << notAnObject;
  EXPECT_EQ(ParseJson("[1]"), Json::array({1}));
  EXPECT_EQ(Dump({{"k", "a\xff"}}), "{\"k\":\"a\xEF\xBF\xBD\"}");
}

TEST(LogText, MakesWhatBreaksALineOrSteersATerminalVisible) {
  const std::tuple<const char*, std::string, std::string> rows[] = {
      {"C0 controls and DEL", std::string("1\n\r\t\0\x1b[31m\x7f", 11), "1\\n\\r\\t\\x00\\x1b[31m\\x7f"},
      {"C1 controls, separators", "\xc2\x80\xc2\x9f\xe2\x80\xa8\xe2\x80\xa9", "\\u0080\\u009f\\u2028\\u2029"},
      {"invalid UTF-8", "\xff\xc3(\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80\xf9\x80\x80\x80\xe2\x80",
       "\\xff\\xc3(\\xc0\\xaf\\xed\\xa0\\x80\\xf4\\x90\\x80\\x80\\xf9\\x80\\x80\\x80\\xe2\\x80"},
      {"text kept", "caf\xc3\xa9 \xc2\xa0\xe2\x80\xaf\xf0\x9f\x98\x80 \\n ~",
       "caf\xc3\xa9 \xc2\xa0\xe2\x80\xaf\xf0\x9f\x98\x80 \\n ~"}};
  for (const auto& [name, text, escaped] : rows) {
    EXPECT_EQ(std::pair(EscapeLogText(text), EscapeLogText(escaped)), std::pair(escaped, escaped)) << name;
  }
}

// The leaves under `root`, links not followed: "link <target>", "pipe", "folder" (an empty one), or a file's mode and
// contents.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> leaves;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const fs::file_status status = entry.symlink_status();
    std::string& seen = leaves[entry.path().lexically_relative(root).string()];
    if (fs::is_symlink(status)) seen = "link " + fs::read_symlink(entry.path()).string();
    else if (fs::is_directory(status)) seen = fs::is_empty(entry.path()) ? "folder" : "";
    else if (fs::is_fifo(status)) seen = "pipe";
    else seen = (status.permissions() == fs::perms(0600) ? "private " : "shared ") + testing::ReadWholeFile(entry);
  }
  std::erase_if(leaves, [](const auto& leaf) { return leaf.second.empty(); });
  return leaves;
}

// Lays out "path=contents" as a file readable by all, "path>target" as a link, "path|" as a pipe, else a folder.
void Lay(const fs::path& root, const std::string& layout) {
  const size_t mark = layout.find_first_of("=>|");
  const fs::path path = root / layout.substr(0, mark);
  fs::create_directories(mark == std::string::npos ? path : path.parent_path());
  if (mark == std::string::npos) return;
  if (layout[mark] == '>') fs::create_symlink(layout.substr(mark + 1), path);
  if (layout[mark] == '|') mkfifo(path.c_str(), 0600);
  if (layout[mark] != '=') return;
  std::ofstream(path) << layout.substr(mark + 1);
  fs::permissions(path, fs::perms(0644));
}

// True when the call came back within the limit; a call that hangs is left behind on its thread.
bool ReturnsWithin(std::chrono::milliseconds limit, std::function<void()> call) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> returned = done->get_future();
  std::thread([done, call = std::move(call)] { call(), done->set_value(); }).detach();
  return returned.wait_for(limit) == std::future_status::ready;
}

// Another program's files may be anything: a pipe where a property list or a desktop entry should be holds up no
// caller and reads as nothing.
TEST(InfoPlist, APipeAtThePathReadsAsNothingAtOnce) {
  testing::TempDir temp;
  Lay(temp.path(), "pipe|");
  const std::string path = temp.path() / "pipe";
  std::optional<std::map<std::string, std::string>> plist = {{}}, entry = {{}};
  EXPECT_TRUE(ReturnsWithin(1s, [&] { plist = ReadInfoPlist(path), entry = ReadDesktopEntry(path); }));
  EXPECT_EQ(std::pair(plist.has_value(), entry.has_value()), std::pair(false, false));
}

// Whatever lies at the log's paths, no caller waits on it, and nothing is written into it: the lines are lost. A
// FIFO's reader lets the writer's open succeed, so that only the regular-file check refuses it. Both logs get the
// same escaped text.
TEST(DiagnosticsLog, NoObjectAtItsPathHoldsUpACaller) {
  testing::TempDir temp;
  testing::FakeClock clock{0};
  testing::RecordingLog systemLog;
  testing::ScopedFakes seams{&clock, &systemLog};
  const std::string log = std::string("orvistelle/") + kDiagnosticsLogName;
  using Lines = std::vector<std::string>;
  const std::tuple<const char*, Lines, Lines> rows[] = {
      {"FIFOs", {log + "|", log + ".1|"}, {}}, {"dangling links", {log + ">gone", log + ".1>gone"}, {}},
      {"no folder yet", {}, {"1970-01-01T00:00:00.000Z one", "1970-01-01T00:00:00.000Z two\\n[Orvistelle] forged"}}};
  setenv("XDG_STATE_HOME", temp.path().c_str(), 1);
  for (const auto& [name, laid, kept] : rows) {
    for (const std::string& layout : laid) Lay(temp.path(), layout);
    const int reader = ::open((temp.path() / log).c_str(), O_RDONLY | O_NONBLOCK);
    std::vector<std::string> lines;
    EXPECT_TRUE(ReturnsWithin(1s, [&lines] {
      StartDiagnosticsLog(), Diagnose("one"), Log("two\n[Orvistelle] forged");
      lines = ReadDiagnosticsTail(DiagnosticsLogPath(), 9);
    })) << name;
    char byte = 0;
    EXPECT_EQ(std::tuple(lines, systemLog.Take(), ::read(reader, &byte, 1) > 0),
              std::tuple(kept, Lines{"[Orvistelle] two\\n[Orvistelle] forged"}, false)) << name;
    ::close(reader);
    fs::remove_all(temp.path() / "orvistelle");
    SetDiagnosticsFolder("");
  }
  unsetenv("XDG_STATE_HOME");
}

// What may be requested or opened in the browser: an absolute web address with a host and nothing hiding in it.
TEST(WebUrl, IsAnAbsoluteHttpAddressWithAHostAndNoUserInfo) {
  const std::pair<const char*, std::optional<std::string>> rows[] = {
      {"http://h", "h"}, {"HTTPS://Ex.Test:8443/p-_.~?q=%2F&r=[1]#f!$'()*+,;=@", "ex.test"},
      {"http://[::1]:8/", "[::1]"}, {"http://a%2fb.test/%20", {}}, {"http:/x", {}}, {"http://", {}}, {"http:///x", {}},
      {"https://user:pw@host/x", {}}, {"https://@host/x", {}}, {"http://:80/x", {}}, {"http://h:8x/", {}},
      {"http://[::1/", {}}, {"ftp://h/x", {}}, {"https://h/a b", {}}, {"https://h/%2", {}}, {"https://h/%g0", {}},
      {"https://ex\xc3\xa4mple.test", {}}};
  for (const auto& [url, host] : rows) {
    EXPECT_EQ(std::pair(WebUrlHost(url), IsWebUrl(url)), std::pair(host, host.has_value())) << url;
  }
}

// A token or body never reaches another origin, a peer that stops talking, breaks off, speaks no HTTP or floods
// holds no caller and hands back nothing, and the log keeps neither credentials nor queries. The rows run at once,
// on threads sharing the connection pool and the log.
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
      EXPECT_EQ(std::tuple(response.status, response.body, std::chrono::steady_clock::now() - start < 3s),
                std::tuple(body ? 418 : 0, body, true)) << url;
    });
  }
  for (std::thread& thread : threads) thread.join();
  latch.Open();
  const std::vector<std::string> lines = ReadDiagnosticsTail(DiagnosticsLogPath(), 99);
  SetDiagnosticsFolder("");
  EXPECT_EQ(std::pair(silent.Accepted(), lines.size()), std::pair(1, 14ul));  // a log line per exchange, hops included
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
// "orvistelle-origin.test": not loopback to the proxy decision, yet reachable without DNS. The one server is proxy and
// origin at once and answers with the request line's target. GNOME's settings are read through GLib's key-file back
// end, which needs no session bus.
TEST(HttpTransport, GoesThroughTheDesktopsProxyExceptForLoopbackAndExcludedHosts) {
  testing::TempDir temp;
  testing::LoopbackServer proxy([](httplib::Server& server) {
    server.Get(".*", [](const auto& request, auto& response) { response.set_content(request.path, "text/plain"); });
  });
  const std::string port = proxy.BaseURL().substr(proxy.BaseURL().rfind(':') + 1), at = temp.path().string();
  const std::string named = "http://orvistelle-origin.test:" + port + "/land";
  const std::string viaProxy = "200 proxy 127.0.0.1:" + port + " " + named, direct = "200 direct /land";
  const std::string envProxy = "http_proxy=http://name:secret@127.0.0.1:" + port;
  const std::tuple<const char*, std::vector<std::string>, std::string, std::string, std::string> rows[] = {
      {"environment", {envProxy}, "", named, viaProxy},
      {"GNOME settings", {"DESKTOP_SESSION=gnome", "GSETTINGS_BACKEND=keyfile"}, "", named, viaProxy},
      {"no_proxy", {envProxy, "no_proxy=orvistelle-origin.test"}, "", named, direct},
      {"loopback", {envProxy}, "", proxy.BaseURL() + "/land", direct},
      {"without libcurl", {envProxy}, "mount --bind /dev/null " + CurlFile() + " && ", named, "0  "}};
  Lay(temp.path(), "hosts=127.0.0.1 orvistelle-origin.test\n");
  Lay(temp.path(), "glib-2.0/settings/keyfile=[system/proxy]\nmode='manual'\n[system/proxy/http]\nhost='127.0.0.1'\n"
                   "port=" + port);
  for (auto [name, environment, mounts, url, printed] : rows) {
    environment.insert(environment.end(), {"PATH=/usr/bin:/bin", "HOME=" + at, "XDG_CONFIG_HOME=" + at,
                                           "XDG_RUNTIME_DIR=" + at});
    const testing::ChildRun run = testing::RunChild(
        {"/usr/bin/unshare", "--map-root-user", "--mount", "/bin/sh", "-c",
         R"(mount --bind "$0" /etc/hosts && )" + mounts + R"(exec "$1" "$2")", at + "/hosts", HTTP_PROBE, url},
        environment, temp.path(), 30s);
    EXPECT_EQ(run.out, printed) << name << ": " << run.err;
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
      {"none", nullptr, "/h/Videos"}, {"absolute, spaced", "  XDG_VIDEOS_DIR = \"/media/v/\"", "/media/v"},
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

// Moving "old/in/item" to "new/item": only a real file or folder, never over one, never through a link; every
// folder of the old path that is left empty goes, and the file becomes its owner's alone.
TEST(MoveFromEarlierPlace, MovesOnlyWhatIsReallyThereAndClearsTheEmptiedFolders) {
  using Entries = std::map<std::string, std::string>;
  const std::tuple<const char*, std::vector<std::string>, Entries> rows[] = {
      {"a file beside another", {"old/in/item=s", "old/keep=k"}, {{"new/item", "private s"}, {"old/keep", "shared k"}}},
      {"a taken place", {"old/in/item=s", "new/item=t"}, {{"new/item", "shared t"}, {"old/in/item", "shared s"}}},
      {"a linked file", {"away=a", "old/in/item>../../away"},
       {{"away", "shared a"}, {"old/in/item", "link ../../away"}}},
      {"a linked folder on the way", {"away/item=a", "old/in>../away"},
       {{"away/item", "shared a"}, {"old/in", "link ../away"}}},
      {"a pipe", {"old/in/item|"}, {{"old/in/item", "pipe"}}}, {"empty folders", {"old/in"}, {}}};
  for (const auto& [what, laid, expected] : rows) {
    testing::TempDir root;
    for (const std::string& layout : laid) Lay(root.path(), layout);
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
