// twadmin users: the rows of the users table (sysusers.dbf with its index sysusers.twk) that
// log-on reads.  Names, passwords and levels are stored scrambled exactly as the session reads
// them (session/users_table.h); the index is kept current by the driver on every write.
// Removed users are only marked deleted, never packed away: a row number is a user's owner
// code in record control fields and must not pass to another user.
#include <cstdio>
#include <string>
#include <vector>

#include "host/classkit/natives.h"
#include "host/dos/dos.h"
#include "host/rdd/work_areas.h"
#include "native/keys/scramble.h"
#include "session/session_util.h"
#include "session/users_table.h"
#include "tools/twadmin/command.h"

namespace {

namespace users = tw::users;
using host::Item;
using host::rdd::WorkArea;

constexpr int kUsage = 2;    // exit code: wrong arguments
constexpr int kFailure = 1;  // exit code: the command could not be carried out
constexpr int kMaxLevel = 9;

// The directory argument as the session keeps directories (ending in "\").
std::string directory(const std::string& arg) { return tw::session::withBackslash(arg); }

int fail(const char* format, const std::string& what) {
  std::fprintf(stderr, "twadmin users: ");
  std::fprintf(stderr, format, what.c_str());
  std::fprintf(stderr, "\n");
  return kFailure;
}

// The users table of dir, open shared in a new work area with its index (built when missing).
// nullptr, after a message, when there is no table.
WorkArea* openUsers(const std::string& dir) {
  if (!host::dos::exists(users::filePath(dir, users::kTableFile))) {
    fail("no users table in %s (run 'twadmin users create' first)", dir);
    return nullptr;
  }
  return users::openForAdministration(dir);
}

bool findUser(const std::string& name) { return users::seekUser(name); }

// The password argument; "-" reads it from the first line of standard input instead, so that
// it appears neither in the process list nor in a shell's history.
std::string passwordArg(const std::string& arg) {
  if (arg != "-") return arg;
  std::string line;
  int c;
  while ((c = std::fgetc(stdin)) != EOF && c != '\n') line += static_cast<char>(c);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

bool validName(const std::string& name) {
  std::string trimmed = tw::session::trim(name);
  return !trimmed.empty() && trimmed.size() <= users::kNameWidth;
}

// A password the users table can hold: 1 to 10 characters.  False after a message.
bool validPassword(const std::string& password) {
  if (password.empty()) {
    fail("a password cannot be empty%s", "");
    return false;
  }
  if (password.size() > users::kPasswordWidth) {
    fail("a password has at most 10 characters%s", "");
    return false;
  }
  return true;
}

// Name and password keep every byte when scrambled with the key in use (a byte turned into 0
// would cut the stored text short).  False after a message.
bool scramblesWhole(const std::string& name, const std::string& password) {
  if (!tw::keys::scramblesWhole(users::normalName(name))) {
    fail("the name '%s' has a character that the scrambling key turns into byte 0, which the "
         "users table cannot keep; choose another name", name);
    return false;
  }
  if (!tw::keys::scramblesWhole(users::normalPassword(password))) {
    fail("the password has a character that the scrambling key turns into byte 0, which the "
         "users table cannot keep; choose another password%s", "");
    return false;
  }
  return true;
}

// The scrambling key in use is the one the session will use: a refused setting is an error
// here, not a silent fall back to the built-in key.
bool keySettingAccepted() {
  std::string problem = tw::keys::scrambleKeySettingProblem();
  if (problem.empty()) return true;
  fail("%s", problem);
  return false;
}

int createCommand(const std::vector<std::string>& args) {
  if (args.size() != 1) return kUsage;
  std::string dir = directory(args[0]);
  if (!users::createTableIfMissing(dir)) return fail("cannot create the users table in %s", dir);
  WorkArea* area = openUsers(dir);
  return area ? 0 : kFailure;
}

int addCommand(const std::vector<std::string>& args) {
  if (args.size() != 4) return kUsage;
  const std::string &name = args[1], &level = args[3];
  const std::string password = passwordArg(args[2]);
  if (!validName(name)) return fail("a user name has 1 to 15 characters: '%s'", name);
  if (!validPassword(password)) return kFailure;
  if (level.size() != 1 || level[0] < '0' || level[0] > '0' + kMaxLevel)
    return fail("the access level is one digit: '%s'", level);
  if (!keySettingAccepted() || !scramblesWhole(name, password)) return kFailure;
  WorkArea* area = openUsers(directory(args[0]));
  if (!area) return kFailure;
  if (findUser(name)) return fail("user %s exists already", tw::session::trimUpper(name));
  if (!users::appendUser(*area, name, password, level[0] - '0'))
    return fail("cannot add a row for %s", name);
  return 0;
}

int listCommand(const std::vector<std::string>& args) {
  if (args.size() != 1) return kUsage;
  WorkArea* area = openUsers(directory(args[0]));
  if (!area) return kFailure;
  host::rdd::setHideDeleted(true);
  std::printf("%-15s  %-5s  %-8s  %s\n", "USER", "LEVEL", "LOG", "IN TRANSACTION");
  for (area->goTop(); !area->eof(); area->skip(1)) {
    std::string name = tw::keys::scramble(area->getField(users::kFieldName).str());
    std::printf("%-15s  %-5d  %-8s  %s\n", tw::session::trim(name).c_str(),
                users::levelOf(area->getField(users::kFieldLevel).str()),
                tw::session::trim(area->getField(users::kFieldLogBase).str()).c_str(),
                area->getField(users::kFieldInTx).asLogical() ? "yes" : "no");
  }
  return 0;
}

// Locks the found user's row; false (after a message) while that user is logged on.
bool lockFoundUser(WorkArea& area, const std::string& name) {
  if (area.lockRecord(area.recNo(), true)) return true;
  fail("user %s is logged on", tw::session::trimUpper(name));
  return false;
}

int passwdCommand(const std::vector<std::string>& args) {
  if (args.size() != 3) return kUsage;
  const std::string& name = args[1];
  const std::string password = passwordArg(args[2]);
  if (!validPassword(password)) return kFailure;
  if (!keySettingAccepted() || !scramblesWhole(name, password)) return kFailure;
  WorkArea* area = openUsers(directory(args[0]));
  if (!area) return kFailure;
  if (!findUser(name)) return fail("no user %s", tw::session::trimUpper(name));
  if (!lockFoundUser(*area, name)) return kFailure;
  area->putField(users::kFieldPassword, Item::text(users::scrambledPassword(password)));
  area->flush();
  area->unlockAll();
  return 0;
}

int removeCommand(const std::vector<std::string>& args) {
  if (args.size() != 2) return kUsage;
  const std::string& name = args[1];
  WorkArea* area = openUsers(directory(args[0]));
  if (!area) return kFailure;
  if (!findUser(name)) return fail("no user %s", tw::session::trimUpper(name));
  if (!lockFoundUser(*area, name)) return kFailure;
  if (area->getField(users::kFieldInTx).asLogical()) {
    area->unlockAll();
    return fail("user %s has an unfinished transaction; let it log on and open first",
                tw::session::trimUpper(name));
  }
  area->deleteRecord();
  area->flush();
  area->unlockAll();
  return 0;
}

struct Subcommand {
  const char* name;
  int (*run)(const std::vector<std::string>&);
  const char* usage;
};

constexpr Subcommand kSubcommands[] = {
    {"create", createCommand, "create DIR"},
    {"add", addCommand, "add DIR NAME PASSWORD LEVEL"},
    {"list", listCommand, "list DIR"},
    {"passwd", passwdCommand, "passwd DIR NAME PASSWORD"},
    {"remove", removeCommand, "remove DIR NAME"},
};

int usage() {
  std::fprintf(stderr, "usage:\n");
  for (const Subcommand& s : kSubcommands) std::fprintf(stderr, "  twadmin users %s\n", s.usage);
  return kUsage;
}

int usersCommand(const std::vector<std::string>& args) {
  if (args.empty()) return usage();
  std::vector<std::string> rest(args.begin() + 1, args.end());
  for (const Subcommand& s : kSubcommands) {
    if (args[0] != s.name) continue;
    int code = s.run(rest);
    return code == kUsage ? usage() : code;
  }
  return usage();
}

}  // namespace

TW_COMMAND("users", "create|add|list|passwd|remove DIR [NAME [PASSWORD [LEVEL]]]",
           "the users table: create it, add, list, change the password of, remove users "
           "(LEVEL is one digit)",
           usersCommand);
