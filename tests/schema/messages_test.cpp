// Every message the library sends by name is understood by a receiver: the library's sources
// (session/, schema/, native/) are read for the message names they send (sendDb, send,
// sendWith and sendSelf with a literal name), the library's classes are built, and each name
// must be a message of the session (sendDb) or of some library class (the others, whose
// receiver the source does not name).  A name nothing understands is a send that fails at run
// time.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "host/classkit/classkit.h"
#include "host/item/ascii.h"
#include "host/screen/tbrowse.h"
#include "schema/cell.h"
#include "schema/column.h"
#include "schema/context.h"
#include "schema/index.h"
#include "schema/rule.h"
#include "schema/table.h"
#include "schema/trigger.h"
#include "session/db_class.h"

namespace {

namespace ck = host::classkit;
namespace fs = std::filesystem;

struct Sends {
  std::map<std::string, std::string> toSession;  // message -> a file that sends it
  std::map<std::string, std::string> toAny;
};

Sends sendsInSources() {
  Sends found;
  const std::regex toSession(R"re(sendDb\(\s*"([A-Za-z_][A-Za-z0-9_]*)")re");
  // send, sendWith and the contexts' sendSelf (schema/context_methods.h).
  const std::regex toAny(R"re(\bsend(?:With|Self)?\([^;"]*?,\s*"([A-Za-z_][A-Za-z0-9_]*)")re");
  // The natives name the messages they send as constants (native/context/object_access.h).
  const std::regex named(R"re(\bkMsg[A-Za-z]+\s*=\s*"([A-Za-z_][A-Za-z0-9_]*)")re");
  for (const char* folder : {"session", "schema", "native"}) {
    for (const auto& e : fs::recursive_directory_iterator(fs::path(TW_SOURCE_DIR) / folder)) {
      std::string ext = e.path().extension().string();
      if (ext != ".cpp" && ext != ".h") continue;
      std::ifstream in(e.path());
      std::stringstream text;
      text << in.rdbuf();
      const std::string source = text.str();
      const std::string where = fs::relative(e.path(), TW_SOURCE_DIR).string();
      for (std::sregex_iterator m(source.begin(), source.end(), toSession), end; m != end; ++m)
        found.toSession.emplace(host::upper((*m)[1].str()), where);
      for (const std::regex* r : {&toAny, &named})
        for (std::sregex_iterator m(source.begin(), source.end(), *r), end; m != end; ++m)
          found.toAny.emplace(host::upper((*m)[1].str()), where);
    }
  }
  return found;
}

// Messages to the session whose receivers are parts of the library not built yet, by part.
// Listed so that nothing else slips through; a listed message that the session understands fails
// the test, so the list shrinks as the parts land and cannot go stale.  (Other classes may have
// messages of the same names: a context's tabLocked is not the session's.)
const std::map<std::string, std::set<std::string>> kAwaitingReceivers = {
};

bool awaited(const std::string& message) {
  for (const auto& [part, messages] : kAwaitingReceivers)
    if (messages.count(message)) return true;
  return false;
}

TEST(MessagesSentByName, AreUnderstoodByTheirReceivers) {
  // The library's classes, instance and class side (classes that other tests of this program
  // make are no receivers of the library's messages).  A part that lands adds its classes here
  // and takes its messages off kAwaitingReceivers.
  const ck::ClassHandle session = tw::session::dbClass();
  std::vector<ck::ClassHandle> classes;
  for (ck::ClassHandle h : {session, tw::schema::tableClass(), tw::schema::columnClass(),
                            tw::schema::vcolumnClass(), tw::schema::baseIndexClass(),
                            tw::schema::ntxIndexClass(), tw::schema::contextClass(),
                            tw::schema::sysConClass(), tw::schema::cellClass(),
                            tw::schema::triggerClass(), tw::schema::ruleClass(),
                            // The context's browser builds the host's table browse.
                            host::screen::tbrowseClass(), host::screen::tbColumnClass()}) {
    ASSERT_NE(h, 0);
    classes.push_back(h);
    classes.push_back(ck::metaclassOf(h));
  }
  auto anyUnderstands = [&](const std::string& m) {
    for (ck::ClassHandle h : classes)
      if (ck::understands(h, m)) return true;
    return false;
  };

  Sends sends = sendsInSources();
  ASSERT_GT(sends.toSession.size(), 20u) << "the sources were not found under " << TW_SOURCE_DIR;
  ASSERT_GT(sends.toAny.size(), 20u);
  const ck::ClassHandle sessionSide = ck::metaclassOf(session);
  for (const auto& [message, file] : sends.toSession) {
    bool understood = ck::understands(sessionSide, message);
    if (awaited(message)) {
      EXPECT_FALSE(understood) << message << " is understood now: take it off kAwaitingReceivers";
      continue;
    }
    EXPECT_TRUE(understood) << file << " sends " << message << " to the session, which does not know it";
  }
  for (const auto& [message, file] : sends.toAny) {
    bool understood = anyUnderstands(message);
    if (awaited(message) && !understood) continue;
    EXPECT_TRUE(understood) << file << " sends " << message << ", which no class knows";
  }
  // Every listed message is still sent somewhere.
  for (const auto& [part, messages] : kAwaitingReceivers)
    for (const std::string& m : messages)
      EXPECT_TRUE(sends.toSession.count(m) || sends.toAny.count(m)) << m << " (" << part << ") is sent nowhere";
}

}  // namespace
