// The log rows of a transaction: a row with its images, the record number named later, a row
// whose image cannot be written, the write-ahead step that leaves the row and its images in the
// files of a process that is killed right after it, and the identity at the start of the image
// file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/dos/dos.h"
#include "native/log/array_serialiser.h"
#include "native/log/buffered_log_file.h"
#include "session/log_module.h"
#include "tests/transactions/tx_fixture.h"

namespace txtest {
namespace {

namespace txlog = tw::txlog;

class LogRows : public TxTest {
 protected:
  std::string logFile(const char* ext) { return file(std::string("TW000000") + ext); }
};

TEST_F(LogRows, ARowKeepsItsTableRecordAndImages) {
  logOnAndOpen();
  uint32_t row = txlog::appendRow("ITEMS", 0, Item::array(0),
                                  Item::arrayOf({Item::text("I001"), Item::integer(5)}));
  ASSERT_EQ(row, 1u);
  txlog::setRowRecord(row, 12);
  host::rdd::WorkArea* log = txlog::logArea();
  log->goTo(row);
  EXPECT_EQ(log->getField("TABLE").str(), "ITEMS   ");
  EXPECT_EQ(log->getField("RECORD").asInt(), 12);
  EXPECT_EQ(txlog::preImage().length(), 0u);
  Item post = txlog::postImage();
  ASSERT_EQ(post.length(), 2u);
  EXPECT_EQ(post.get(1).str(), "I001");
  EXPECT_EQ(post.get(2).asInt(), 5);
  EXPECT_EQ(txlog::appendRow("ITEMS", 3, post, Item::array(0)), 2u);
}

TEST_F(LogRows, ARowWhoseImageCannotBeWrittenIsNotAWrite) {
  logOnAndOpen();
  // A text longer than a serialised element can hold.
  Item tooLong = Item::arrayOf({Item::text(std::string(tw::logio::kMaxSerialText + 1, 'x'))});
  EXPECT_EQ(txlog::appendRow("ITEMS", 4, tooLong, Item::array(0)), 0u);
  host::rdd::WorkArea* log = txlog::logArea();
  ASSERT_EQ(log->lastRec(), 1u);
  log->goTo(1);
  EXPECT_EQ(log->getField("RECORD").asInt(), 0) << "a rollback passes over it";
}

TEST_F(LogRows, AfterTheWriteAheadStepAKilledProcessLeavesTheRowAndItsImages) {
  setDbVar(tw::dbv::alwaysCommit, Item::logical(false));  // the files, not the disk
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    if (!db.logOn("ann", "pw")) ::_exit(2);
    db.open();
    uint32_t row = txlog::appendRow("ITEMS", 0, Item::arrayOf({Item::text("before")}),
                                    Item::arrayOf({Item::text("after")}));
    txlog::setRowRecord(row, 9);
    if (row != 0 && txlog::writeAhead()) ::kill(::getpid(), SIGKILL);
    ::_exit(1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  // Read the killed process's log straight from its files.
  host::rdd::OpenOptions exclusive;
  exclusive.shared = false;
  ASSERT_TRUE(host::rdd::use(dosDir() + "TW000000.log", "DEAD", true, exclusive));
  host::rdd::WorkArea* log = host::rdd::areaByAlias("DEAD");
  ASSERT_EQ(log->lastRec(), 1u);
  log->goTo(1);
  EXPECT_EQ(log->getField("RECORD").asInt(), 9);
  int image = tw::logio::open(dosDir() + "TW000000.twk");
  ASSERT_NE(image, 0);
  auto pre = tw::logio::decodeLocator(log->getField("PREIMAGE").str());
  auto post = tw::logio::decodeLocator(log->getField("POSTIMAGE").str());
  ASSERT_TRUE(pre && post);
  bool complete = false;
  EXPECT_EQ(tw::logio::readArray(image, *pre, &complete).get(1).str(), "before");
  EXPECT_TRUE(complete);
  EXPECT_EQ(tw::logio::readArray(image, *post, &complete).get(1).str(), "after");
  EXPECT_TRUE(complete);
  tw::logio::close(image);
}

TEST_F(LogRows, TheImageFileNamesItsUserAndLogAgainAfterItIsEmptied) {
  logOnAndOpen();
  auto identity = txlog::readIdentity();
  ASSERT_TRUE(identity.has_value());
  EXPECT_EQ(identity->userNumber, db.id());
  EXPECT_EQ(identity->baseName, "TW000000");
  txlog::appendRow("ITEMS", 1, Item::array(0), Item::array(0));
  txlog::zapLog();
  EXPECT_EQ(txlog::logArea()->lastRec(), 0u);
  identity = txlog::readIdentity();
  ASSERT_TRUE(identity.has_value());
  EXPECT_EQ(identity->userNumber, db.id());
  // Images follow the identity, never overwrite it.
  uint32_t row = txlog::appendRow("ITEMS", 1, Item::arrayOf({Item::integer(1)}), Item::array(0));
  txlog::logArea()->goTo(row);
  EXPECT_EQ(txlog::preImage().get(1).asInt(), 1);
  EXPECT_TRUE(txlog::readIdentity().has_value());
}

}  // namespace
}  // namespace txtest
