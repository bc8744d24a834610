// Preparing a demonstration data directory.
//
// The tables are made by the library from the schema (so that their structure is exactly what
// it checks at open), their index files erased, the rows written straight into the tables
// (outside any transaction: no owner, no null columns, as the library writes committed rows),
// and the indexes built again by the library when the tables open once more.
#include "demo/sample_data.h"

#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "demo/datadict.h"
#include "demo/demo_user.h"
#include "demo/shipped_texts.h"
#include "host/classkit/classkit.h"
#include "host/dos/dos.h"
#include "host/item/dates.h"
#include "host/rdd/work_areas.h"
#include "schema/schema.h"
#include "session/db.h"
#include "session/users_table.h"

namespace demo {
namespace {

using host::Item;

// Lines separated by CR LF; writeFile puts this text into kConfigFile in binary mode, so the
// separators stay as written, and sampleConfiguration answers the same text.
constexpr std::string_view kConfiguration =
    "OPENTABLES = YES\r\n"
    "ALWAYSCOMMIT = YES\r\n"
    "MULTIUSER = YES\r\n"
    "TIMEOUT = 10\r\n";
constexpr std::string_view kConfigFile = "tarnwick.cfg";

// The tables of the schema by alias, in the order they are filled.
constexpr std::array<std::string_view, 6> kAliases = {"PRT", "CUS", "SM", "INV", "LINE", "INFO"};

// Customer IDs run from 1 to this number, and fillInvoices walks the same range, so every customer
// gets at least one invoice.
constexpr int kCustomers = 300;
// Sizes kSalesmenRows and bounds the SM_CODE drawn for each invoice to 1..8, the codes
// fillSalesmen gives the rows.
constexpr int kSalesmen = 8;
// The same seed gives the same sequence, so two preparations write the same rows.
constexpr uint32_t kSeed = 20261214;

// A small fixed pseudo-random sequence (the same rows on every machine).
class Sequence {
 public:
  // The whole output depends on the seed and on the order of the calls; fillCustomers and
  // fillInvoices share one Sequence, so reordering their draws or adding one changes every later
  // row.
  explicit Sequence(uint32_t seed) : state_(seed) {}
  // 0 <= n < bound.
  int below(int bound) {
    // The multiply-add wraps modulo 2^32 because state_ is a uint32_t.
    state_ = state_ * 1103515245u + 12345u;
    // Dropping the low 8 bits before the modulo gives a value in 0..bound-1; bound must be
    // positive, as a zero bound divides by zero. For example, below(5) yields 0 to 4, and ADDR2 is
    // set only when it yields 0.
    return static_cast<int>((state_ >> 8) % static_cast<uint32_t>(bound));
  }
  // Draws one element with below(N), so each of the N entries can be picked.
  template <class T, size_t N>
  const T& pick(const std::array<T, N>& from) {
    return from[static_cast<size_t>(below(static_cast<int>(N)))];
  }

 private:
  uint32_t state_;
};

// Together with kFirstNames this gives 40 × 24 = 960 name pairs. Index n maps to kLastNames[n /
// 24] and kFirstNames[n % 24]; for example, n = 100 gives ELLISON, EDITH.
constexpr std::array<const char*, 40> kLastNames = {
    "ABBOTT",   "BARRETT",  "CALDWELL", "DORSEY",   "ELLISON",  "FARNHAM", "GARRITY",
    "HOLLOWAY", "IVERSEN",  "JENNINGS", "KESSLER",  "LANGLEY",  "MERCER",  "NORCROSS",
    "OAKLEY",   "PRESCOTT", "QUINLAN",  "RADCLIFF", "SHERWOOD", "TALBOT",  "UPTON",
    "VAUGHN",   "WHITLOCK", "YARDLEY",  "ZIMMER",   "ASHFORD",  "BRENNAN", "CROWLEY",
    "DRISCOLL", "EVERETT",  "FLETCHER", "GRISWOLD", "HARGROVE", "KIRKLAND", "LOCKWOOD",
    "MALLORY",  "PEMBERTON", "ROWLAND", "STANHOPE", "WESTBROOK"};
constexpr std::array<const char*, 24> kFirstNames = {
    "ALICE", "BRIAN", "CAROL", "DAVID", "EDITH",  "FRANK", "GRACE", "HENRY",
    "IRENE", "JACOB", "KAREN", "LOUIS", "MARTHA", "NOAH",  "OLIVE", "PETER",
    "RUTH",  "SAMUEL", "TESSA", "VICTOR", "WANDA", "WALTER", "NORA", "OSCAR"};
constexpr std::array<const char*, 20> kStreets = {
    "MAPLE AVENUE",  "OAK STREET",      "ELM ROAD",       "CEDAR LANE",    "PINE STREET",
    "BIRCH DRIVE",   "WILLOW WAY",      "HIGH STREET",    "MILL ROAD",     "CHURCH STREET",
    "PARK AVENUE",   "LAKE SHORE DRIVE", "RIVER ROAD",    "HILLCREST LANE", "SUNSET BLVD",
    "MAIN STREET",   "ORCHARD ROAD",    "BRIDGE STREET",  "MARKET SQUARE", "HARBOR VIEW"};
struct Place {
  const char* city;
  const char* state;
  const char* zip;
};
// ZIP codes are text, so leading zeros such as those of CONCORD and TRENTON are kept.
constexpr std::array<Place, 16> kPlaces = {{{"SPRINGFIELD", "IL", "62701"},
                                            {"COLUMBUS", "OH", "43215"},
                                            {"MADISON", "WI", "53703"},
                                            {"ALBANY", "NY", "12207"},
                                            {"SALEM", "OR", "97301"},
                                            {"AUSTIN", "TX", "78701"},
                                            {"DOVER", "DE", "19901"},
                                            {"CONCORD", "NH", "03301"},
                                            {"DENVER", "CO", "80202"},
                                            {"HELENA", "MT", "59601"},
                                            {"RALEIGH", "NC", "27601"},
                                            {"BOISE", "ID", "83702"},
                                            {"TRENTON", "NJ", "08608"},
                                            {"RICHMOND", "VA", "23219"},
                                            {"PORTLAND", "ME", "04101"},
                                            {"SACRAMENTO", "CA", "95814"}}};

struct Part {
  const char* desc;
  double price;
};
// A part's PART_NO is its position here plus one (1..36), and line items draw part numbers from
// that same range.
constexpr std::array<Part, 36> kParts = {{
    {"BRASS HINGE", 3.25},      {"STEEL BRACKET", 1.90},    {"OAK SHELF", 24.50},
    {"PINE PLANK 2M", 11.75},   {"WOOD SCREWS 100", 4.10},  {"MACHINE BOLT M8", 0.35},
    {"HEX NUT M8", 0.08},       {"WASHER M8", 0.05},        {"DOOR HANDLE", 18.60},
    {"CABINET KNOB", 2.40},     {"DRAWER SLIDE", 9.95},     {"GLASS PANE 40X60", 32.00},
    {"WALL ANCHOR 50", 5.80},   {"PAINT WHITE 5L", 46.90},  {"PAINT BRUSH 50MM", 6.25},
    {"ROLLER SET", 12.30},      {"SANDPAPER 120", 0.90},    {"WOOD GLUE 500ML", 7.45},
    {"CLAMP 300MM", 15.20},     {"TAPE MEASURE 5M", 8.70},  {"SPIRIT LEVEL", 21.40},
    {"HAND SAW", 27.95},        {"CLAW HAMMER", 19.80},     {"CHISEL SET", 34.60},
    {"DRILL BIT SET", 22.15},   {"CORDLESS DRILL", 129.00}, {"EXTENSION CORD", 16.50},
    {"LIGHT SWITCH", 4.95},     {"CEILING LAMP", 58.00},    {"LED BULB", 3.60},
    {"PADLOCK", 11.20},         {"LETTER BOX", 42.75},      {"GARDEN HOSE 25M", 37.40},
    {"WHEELBARROW", 89.90},     {"WORKBENCH", 249.00},      {"TOOL CHEST", 175.50}}};

struct Salesman {
  const char* lname;
  const char* fname;
  int year, month, day;
  const char* comments;
};
// A salesman's SM_CODE is its position here plus one, and HIRED is built from year, month and day.
constexpr std::array<Salesman, kSalesmen> kSalesmenRows = {{
    {"HARTLEY", "MARGARET", 1986, 3, 17,
     "Our longest-serving salesman.  Looks after the hardware stores of the north and knows "
     "every customer there by name."},
    {"OKONKWO", "SAMUEL", 1989, 9, 4,
     "Handles the large accounts.  Prefers to be called before ten in the morning."},
    {"LINDQVIST", "ERIK", 1991, 1, 28,
     "Joined from the warehouse.  Best person to ask about delivery times and stock."},
    {"MORENO", "LUCIA", 1993, 6, 7,
     "Covers the south and west.  Speaks Spanish and Portuguese; organises the spring fair."},
    {"FITZGERALD", "COLIN", 1995, 11, 13,
     "Specialist for power tools and garden equipment."},
    {"NAKAMURA", "YUKI", 1998, 4, 21,
     "Looks after new customers in their first year.  Writes the monthly newsletter."},
    {"BRANDT", "HELGA", 2001, 8, 30,
     "Part time, Mondays to Wednesdays.  Handles complaints and returns."},
    {"OSEI", "KWAME", 2004, 2, 9,
     "Newest member of the team; trained on the whole catalogue.  Covers for anyone on leave."},
}};

struct HelpText {
  const char* screen;
  const char* text;
};
// Keyed by the screens' host names, written to the table of alias INFO, from which INFO reads the
// help panel of that screen.
constexpr std::array<HelpText, 3> kHelpTexts = {{
    {"RI",
     "REFERENTIAL INTEGRITY\r\n"
     "\r\n"
     "Three windows show customers, the invoices of the customer under the\r\n"
     "bar, and the line items of the invoice under the bar.  The invoices are\r\n"
     "children of the customer and the line items children of the invoice:\r\n"
     "the rules of the data dictionary keep them together.\r\n"
     "\r\n"
     "  Tab          moves to the next window\r\n"
     "  Ins          adds a row to the window\r\n"
     "  Enter        changes the row under the bar\r\n"
     "  Del          deletes the row under the bar\r\n"
     "  F2           shows the source of this screen\r\n"
     "  Esc          returns to the main menu\r\n"
     "\r\n"
     "Try it: change a customer's ID and watch its invoices and line items\r\n"
     "follow (CASCADE).  Delete a customer and its invoices and their line\r\n"
     "items go with it.  Try to delete DANA QUILLAN: a trigger refuses.  A\r\n"
     "part that a line item uses cannot be deleted (RESTRICT)."},
    {"TRANSACT",
     "TRANSACTION TRACKING\r\n"
     "\r\n"
     "Customers, their invoices with the salesman's name, and the invoice's\r\n"
     "line items with the part's description.\r\n"
     "\r\n"
     "  Alt-B        begins a transaction (TRANSACTION shows on the top row)\r\n"
     "  Alt-C        commits it: every change is kept\r\n"
     "  Alt-R        rolls it back: every row is as it was before Alt-B\r\n"
     "  Ins/Enter/Del  add, change and delete rows as in the other screens\r\n"
     "  F2           shows the source of this screen\r\n"
     "  Esc          returns to the main menu\r\n"
     "\r\n"
     "Try it: press Alt-B, delete a customer (its invoices and line items are\r\n"
     "deleted by the cascade), then press Alt-R: the customer, its invoices\r\n"
     "and its line items are all back."},
    {"MVC",
     "MULTIPLE CONTEXTS\r\n"
     "\r\n"
     "Three independent views of the one customer table: by ID, by name and\r\n"
     "by state and city.  Each context keeps its own position, order and\r\n"
     "filter over the same open table.\r\n"
     "\r\n"
     "  Tab/Shift-Tab  moves between the windows\r\n"
     "  Alt-F        sets a filter on the window, for example  STATE = 'OH'\r\n"
     "               or  LNAME = 'M'  (an empty filter shows every row)\r\n"
     "  F2           shows the source of this screen\r\n"
     "  Esc          returns to the main menu"},
}};

// Carries nothing; fail records the message before throwing, and prepareDataDirectory only closes
// the work areas and answers false.
class Fail {};  // thrown with the error already recorded, to leave the preparation

// Shared by every step of one preparation; error may be null and progress may be empty, and both
// cases are checked before use.
struct Preparation {
  std::string* error;
  // A reference to the caller's function, which outlives the Preparation because that object
  // exists only inside prepareDataDirectory's call.
  const std::function<void(std::string_view)>& progress;

  // Never returns, so a caller can use a result straight after a failed check, as openTable does
  // with the current area.
  [[noreturn]] void fail(const std::string& message) {
    if (error) *error = message;
    throw Fail();
  }
  void say(std::string_view line) {
    if (progress) progress(line);
  }
};

// Opens a table file of the current directory exclusively in a new work area.
host::rdd::WorkArea& openTable(Preparation& p, const std::string& file) {
  // Opened exclusively, not shared, so no other user can open the table while rows are written
  // outside any transaction.
  host::rdd::OpenOptions exclusive;
  exclusive.shared = false;
  if (!host::rdd::use(file, "", true, exclusive)) p.fail("cannot open " + file);
  // use makes the new work area the current one, which area() answers.
  return *host::rdd::area();
}

void appendRow(Preparation& p, host::rdd::WorkArea& area,
               std::initializer_list<std::pair<std::string_view, Item>> values) {
  // Appends a blank row, then writes each named field; the first failure ends the whole
  // preparation.
  if (!area.append()) p.fail("cannot add a row to " + area.alias());
  for (const auto& [field, value] : values)
    if (!area.putField(field, value))
      p.fail("cannot write " + std::string(field) + " in " + area.alias());
}

Item text(const char* s) { return Item::text(s); }
Item number(double n) { return Item::number(n); }
Item integer(int n) { return Item::integer(n); }

// Numbers the parts 1, 2, … in kParts order and closes the work area, which is the current one.
void fillParts(Preparation& p, const std::string& file, SampleCounts& counts) {
  host::rdd::WorkArea& a = openTable(p, file);
  int partNo = 0;
  for (const Part& part : kParts)
    appendRow(p, a, {{"PART_NO", integer(++partNo)}, {"DESC", text(part.desc)},
                     {"PRICE", number(part.price)}});
  counts.parts = partNo;
  host::rdd::closeArea();
}

void fillSalesmen(Preparation& p, const std::string& file, SampleCounts& counts) {
  host::rdd::WorkArea& a = openTable(p, file);
  int code = 0;
  for (const Salesman& s : kSalesmenRows)
    appendRow(p, a, {{"SM_CODE", integer(++code)}, {"LNAME", text(s.lname)},
                     {"FNAME", text(s.fname)},
                     {"HIRED", Item::date(host::julianFromYmd(s.year, s.month, s.day))},
                     {"COMMENTS", text(s.comments)}});
  counts.salesmen = code;
  host::rdd::closeArea();
}

// Customers with unique names; DANA QUILLAN has the ID kQuillanId.
void fillCustomers(Preparation& p, const std::string& file, Sequence& random,
                   SampleCounts& counts) {
  host::rdd::WorkArea& a = openTable(p, file);
  // One flag per name pair; drawing repeats until it finds an unused pair, which ends because 299
  // customers need fewer than the 960 pairs.
  std::vector<bool> used(kLastNames.size() * kFirstNames.size(), false);
  for (int id = 1; id <= kCustomers; ++id) {
    std::string lname, fname;
    // QUILLAN's ID uses the fixed names and draws no name from the sequence, though it still draws
    // a place, a street and ADDR2.
    if (id == kQuillanId) {
      lname = kQuillanLastName;
      fname = kQuillanFirstName;
    } else {
      size_t n;
      do n = static_cast<size_t>(random.below(static_cast<int>(used.size())));
      while (used[n]);
      used[n] = true;
      lname = kLastNames[n / kFirstNames.size()];
      fname = kFirstNames[n % kFirstNames.size()];
    }
    const Place& place = random.pick(kPlaces);
    // The house number is 1 + below(998), so it lies in 1..998.
    const std::string street =
        std::to_string(1 + random.below(998)) + " " + random.pick(kStreets);
    appendRow(p, a, {{"CUST_ID", integer(id)}, {"LNAME", Item::text(lname)},
                     {"FNAME", Item::text(fname)}, {"ADDR1", Item::text(street)},
                     {"ADDR2", text(random.below(5) == 0 ? "SUITE 100" : "")},
                     {"CITY", text(place.city)}, {"STATE", text(place.state)},
                     {"ZIP", text(place.zip)}});
  }
  counts.customers = kCustomers;
  host::rdd::closeArea();
}

// Invoices (1 to 4 a customer, QUILLAN 3) and their line items (2 to 6 an invoice).
void fillInvoices(Preparation& p, const std::string& invoiceFile, const std::string& lineFile,
                  Sequence& random, SampleCounts& counts) {
  host::rdd::WorkArea& invoices = openTable(p, invoiceFile);
  // Both tables stay open together, and appendRow gets each area explicitly, so an invoice and its
  // line items can be written in turn.
  host::rdd::WorkArea& lines = openTable(p, lineFile);
  // Invoice dates fall in the 1000 days from this date on (first + 0 … first + 999).
  const int32_t first = host::julianFromYmd(2024, 1, 2);
  int invNo = 0, lineCount = 0;
  for (int cust = 1; cust <= kCustomers; ++cust) {
    // QUILLAN always gets 3 invoices and consumes no draw for the count; other customers get 1 +
    // below(4), that is 1 to 4.
    const int invoiceCount = cust == kQuillanId ? 3 : 1 + random.below(4);
    for (int i = 0; i < invoiceCount; ++i) {
      // Invoice numbers run on across all customers, so each INV_NO is unique.
      ++invNo;
      appendRow(p, invoices, {{"CUST_ID", integer(cust)}, {"INV_NO", integer(invNo)},
                              {"DATE", Item::date(first + random.below(1000))},
                              {"SM_CODE", integer(1 + random.below(kSalesmen))}});
      // Each invoice gets 2 to 6 line items, with LINE_NO restarting at 1 for every invoice.
      const int lineItems = 2 + random.below(5);
      for (int line = 1; line <= lineItems; ++line)
        appendRow(p, lines, {{"CUST_ID", integer(cust)}, {"INV_NO", integer(invNo)},
                             {"LINE_NO", integer(line)},
                             {"PART_NO", integer(1 + random.below(static_cast<int>(kParts.size())))}});
      lineCount += lineItems;
    }
  }
  counts.invoices = invNo;
  counts.lineItems = lineCount;
  // closeAll, not closeArea, because two work areas are open here.
  host::rdd::closeAll();
}

void fillHelpTexts(Preparation& p, const std::string& file, SampleCounts& counts) {
  host::rdd::WorkArea& a = openTable(p, file);
  for (const HelpText& h : kHelpTexts)
    appendRow(p, a, {{"SCREEN", text(h.screen)}, {"TEXT", text(h.text)}});
  counts.helpTexts = static_cast<int>(kHelpTexts.size());
  host::rdd::closeArea();
}

// Refuses a directory that holds data of its own already.
void checkEmpty(Preparation& p) {
  // Checked first in prepareHere, so a directory that already holds data is refused before
  // anything is written to it.
  if (host::dos::exists(tw::users::kTableFile))
    p.fail("it holds a users table (" + std::string(tw::users::kTableFile) + ") already");
  for (const char* table : {"parts", "customer", "salesmen", "invoice", "lineitem", "demoinfo"})
    if (host::dos::exists(std::string(table) + ".dbf"))
      p.fail("it holds the table " + std::string(table) + ".dbf already");
}

void writeFile(Preparation& p, std::string_view name, std::string_view bytes) {
  // trunc replaces any earlier file of the same name; the flush result is what reports a failed
  // write.
  std::ofstream out{std::string(name), std::ios::binary | std::ios::trunc};
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) p.fail("cannot write " + std::string(name));
}

// The users table is made if missing; the name and password are checked as storable before the
// user is appended, so a failed check adds no row.
void addDemoUser(Preparation& p) {
  if (!tw::users::createTableIfMissing("")) p.fail("cannot create the users table");
  host::rdd::WorkArea* users = tw::users::openForAdministration("");
  if (!users) p.fail("cannot open the users table");
  if (!tw::users::storable(demoUser(), demoPassword()))
    p.fail("the demonstration user's name or password cannot be stored (" +
           std::string(kDemoUserSetting) + ", " + std::string(kDemoPasswordSetting) + ")");
  if (!tw::users::appendUser(*users, demoUser(), demoPassword(), kDemoUserLevel))
    p.fail("cannot add the demonstration user");
  host::rdd::closeArea();
}

// The file of each table, in kAliases' order, as the library names it.
std::vector<std::string> tableFiles(tw::Db& db) {
  // The files are in kAliases' order, so prepareHere's indexes 0..5 stand for PRT, CUS, SM, INV,
  // LINE and INFO.
  std::vector<std::string> files;
  for (std::string_view alias : kAliases) files.push_back(tw::Table(db.table(alias)).filename());
  return files;
}

void prepareHere(Preparation& p, SampleCounts& counts) {
  // The configuration and the demonstration user come before tarnwick() and logOn, because the
  // log-on below uses that user.
  checkEmpty(p);
  writeFile(p, kConfigFile, kConfiguration);
  addDemoUser(p);
  std::string textError;
  if (!writeShippedTexts(".", &textError)) p.fail(textError);

  p.say("creating the tables");
  tarnwick();
  tw::Db db;
  if (!db.logOn(demoUser(), demoPassword())) p.fail("the demonstration user cannot log on");
  db.open();
  const Item indexClass = db.get("INDEXCLASS");
  for (std::string_view alias : kAliases) {
    tw::Table table(db.table(alias));
    // Opening a table here makes its file from the schema.
    if (!table.open()) p.fail("cannot create the table " + std::string(alias));
    // The rows go in without indexes; the library builds them afterwards.
    host::classkit::sendWith(indexClass, "DESTROY", table.object());
  }
  const std::vector<std::string> files = tableFiles(db);

  p.say("writing the sample rows");
  // One sequence from kSeed serves the customers and then the invoices, in this call order.
  Sequence random(kSeed);
  fillParts(p, files[0], counts);
  fillCustomers(p, files[1], random, counts);
  fillSalesmen(p, files[2], counts);
  fillInvoices(p, files[3], files[4], random, counts);
  fillHelpTexts(p, files[5], counts);

  p.say("building the indexes");
  // Opening each table again builds the indexes that were destroyed above; a table that fails here
  // fails the preparation.
  for (std::string_view alias : kAliases)
    if (!tw::Table(db.table(alias)).open())
      p.fail("cannot open the table " + std::string(alias) + " with its indexes");
  db.close();
  db.logOff();
}

// Enters a directory and leaves it again however the scope is left.
class WorkingDirectory {
 public:
  // The previous directory is captured before the change. A failing change throws
  // filesystem_error, which prepareDataDirectory catches.
  explicit WorkingDirectory(const std::filesystem::path& dir)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  // Uses the error_code overload, so restoring the directory cannot throw, even while an exception
  // is unwinding.
  ~WorkingDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  std::filesystem::path previous_;
};

}  // namespace

std::string_view sampleConfiguration() { return kConfiguration; }

bool prepareDataDirectory(const std::string& dir, SampleCounts* counts, std::string* error,
                          const std::function<void(std::string_view)>& progress) {
  Preparation p{error, progress};
  SampleCounts made;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // create_directories reports no error for an existing directory; is_directory also refuses a
  // path that names a plain file.
  if (ec || !std::filesystem::is_directory(dir)) {
    if (error) *error = "cannot make the directory " + dir;
    return false;
  }
  try {
    // here is scoped inside the try, so the old working directory is back before either catch
    // runs.
    WorkingDirectory here(dir);
    prepareHere(p, made);
  } catch (const Fail&) {
    // Closes every work area left open at the failure point, for example by openTable before the
    // throw.
    host::rdd::closeAll();
    return false;
  } catch (const std::filesystem::filesystem_error& e) {
    if (error) *error = e.what();
    return false;
  }
  // counts is written only on success; on failure the caller's counts are left untouched.
  if (counts) *counts = made;
  return true;
}

}  // namespace demo
