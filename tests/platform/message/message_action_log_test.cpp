/*
 * Writes action logs with ActionLogWriter, reads them back with LxMessageBaseFileHandler, and
 * changes, cuts or blocks the bytes on disk in between. Each test works in a temporary directory
 * of its own, so nothing a test leaves there reaches the next. The reader's result codes steer the
 * checks: 0 hands over a message, 1 is the clean end of the log, and -1 is damage, explained by
 * LastError. Write failures come from a cap on file size or from a file-call object told to refuse
 * certain calls. A test usually lifts the failure, lets the writer go on, and then reads which
 * records the log really holds.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/message/action_log.h"
#include "platform/messages/indexing.h"
#include "platform/files/path_utils.h"
#include "platform/files/ur_file.h"
#include "platform/base/ur_crc32.h"
#include "platform/base/ur_error.h"
#include "support/file_size_cap.h"
#include "support/refusing_file_calls.h"

namespace {

using Indexing::IdxCommand;
using Indexing::IdxCommandList;

// One record as the writer frames it: length, CRC-32, payload.
std::string Record(const std::string& payload) {
  std::string out;
  // The checksum covers the payload alone, not the length in front of it.
  CUrCRC32 sum;
  sum.UpdateCRC32(reinterpret_cast<const unsigned char*>(payload.data()),
                  static_cast<unsigned int>(payload.size()));
  const uint32_t crc = sum.GetCRC32();
  // Both numbers go out least significant byte first, whatever the host's own order. The 10-byte
  // payload "<No.Such/>" thus starts with the length bytes 0A 00 00 00, then four bytes of CRC, so
  // the payload begins 8 bytes into the record.
  for (uint32_t v : {static_cast<uint32_t>(payload.size()), crc}) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  return out + payload;
}

// Returns -1 when the path cannot be examined, which keeps a missing file apart from an empty one,
// whose size is 0. Tests compare with -1 to show that no log exists under a name.
off_t FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// Every message of a log, in order; fails the test unless the log ends cleanly.
std::vector<std::unique_ptr<LxMessageBase>> ReadLog(const std::string& path) {
  std::vector<std::unique_ptr<LxMessageBase>> out;
  LxMessageBaseFileHandler reader(path);
  for (;;) {
    std::unique_ptr<LxMessageBase> msg;
    const int rc = reader.GetObjectFromFile(msg);
    if (rc == 1) break;
    // Damage is reported with ADD_FAILURE because the ASSERT macros cannot be used in a function
    // that returns a value. The messages read before the damage are still returned, so the
    // caller's own checks run on them.
    if (rc != 0) {
      ADD_FAILURE() << path << ": " << reader.LastError().AsString();
      break;
    }
    out.push_back(std::move(msg));
  }
  return out;
}

using I2::testing::FileSizeCap;

// Holds the directory and the log path that the tests share. SetUp only builds m_path; no file
// exists there until a test writes one, so a test may also put a link at that name first.
class ActionLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place with the name it picked, so this has to be
    // a writable array and not a pointer to a literal.
    char tmpl[] = "/tmp/actionlogXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    m_dir = tmpl;
    m_path = m_dir + "/log";
  }
  // The removal is recursive because tests also leave subdirectories, pipes and links here. For a
  // link, rm removes the link itself and not its target.
  void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }

  // A header, two command lists and an end marker.
  void WriteSampleLog() {
    // An ASSERT that fails here returns from this helper only. The calling test is marked as
    // failed but carries on with whatever log was written so far.
    I2::ActionLogWriter writer;
    ASSERT_FALSE(writer.Open(m_path).IsError());
    Indexing::LogHeader header;
    header.GetMessage(Indexing::LogHeader::kStreamInfo)
        .SetString(Indexing::StreamInfo::kStreamId, "s1");
    ASSERT_FALSE(writer.Append(header).IsError());
    // The lists carry types 0 and 1, so a reader can tell them apart and check their order.
    for (int i = 0; i < 2; ++i) {
      IdxCommandList list;
      list.AddToList(IdxCommandList::kCommands).SetInt32(IdxCommand::kType, i);
      ASSERT_FALSE(writer.Append(list).IsError());
    }
    // This is the fourth record. Other tests count on that total, for example when they expect
    // four good records ahead of appended damage.
    ASSERT_FALSE(writer.Append(Indexing::EndOfLog()).IsError());
    ASSERT_FALSE(writer.Close().IsError());
  }

  // A file that cannot be opened gives an empty string, not a failure.
  std::string ReadAll() {
    std::ifstream in(m_path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Replaces the whole file. The stream is closed when the function returns, so a reader opened
  // afterwards finds all the bytes on disk.
  void WriteAll(const std::string& bytes) {
    std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
    out << bytes;
  }

  std::string m_dir;
  std::string m_path;
};

TEST_F(ActionLogTest, MessagesComeBackInOrderThenACleanEnd) {
  WriteSampleLog();
  // Starts as false so that the expected true can only come from the validator.
  bool isLog = false;
  ASSERT_FALSE(I2::ActionLogValidator::IsActionLogFile(m_path, isLog).IsError());
  EXPECT_TRUE(isLog);

  LxMessageBaseFileHandler reader;
  ASSERT_FALSE(reader.Open(m_path).IsError());
  LxMessageBase* msg = nullptr;
  ASSERT_EQ(reader.GetObjectFromFile(msg), 0);
  // This overload hands over a raw pointer. The test takes ownership at once, so the message is
  // freed even if a later ASSERT leaves the test early.
  std::unique_ptr<LxMessageBase> owned(msg);
  // The class tags are spelled out as literals in this test. A comparison with Schema().classHash
  // would follow a changed hash silently, while these numbers make the change fail here.
  EXPECT_EQ(msg->getTagID(), 0x302f0ed1u);
  EXPECT_EQ(msg->FindMessage(Indexing::LogHeader::kStreamInfo)
                ->GetString(Indexing::StreamInfo::kStreamId),
            "s1");
  for (int i = 0; i < 2; ++i) {
    std::unique_ptr<LxMessageBase> list;
    ASSERT_EQ(reader.GetObjectFromFile(list), 0);
    EXPECT_EQ(list->getTagID(), 0x30ff9bacu);
    EXPECT_EQ(list->ListAt(IdxCommandList::kCommands, 0).GetInt32(IdxCommand::kType), i);
  }
  ASSERT_EQ(reader.GetObjectFromFile(owned), 0);
  EXPECT_EQ(owned->getTagID(), 0x3058e1dfu);
  // msg still holds the address from the first read, so the null check below shows that the end of
  // the log overwrites the out parameter instead of leaving an old pointer in it.
  EXPECT_EQ(reader.GetObjectFromFile(msg), 1);
  EXPECT_EQ(msg, nullptr);
  EXPECT_FALSE(reader.LastError().IsError());
}

TEST_F(ActionLogTest, AnOpenedFileIsCheckedAndReadThroughItsPath) {
  WriteSampleLog();
  CUrFile file;
  ASSERT_FALSE(file.Open(m_path, 0, 0x1c7).IsError());
  bool isLog = false;
  ASSERT_FALSE(I2::ActionLogValidator::IsActionLogFile(file, isLog).IsError());
  EXPECT_TRUE(isLog);
  // The validator has already looked into this file, yet the first message read must be the
  // header: the earlier check must not use up any records.
  LxMessageBaseFileHandler reader(file);
  std::unique_ptr<LxMessageBase> msg;
  EXPECT_EQ(reader.GetObjectFromFile(msg), 0);
  EXPECT_EQ(msg->getTagID(), Indexing::LogHeader::Schema().classHash);

  // A job-commit file: one message in XML, read from an opened file.
  const std::string commitPath = m_dir + "/commit.xml";
  {
    std::ofstream out(commitPath);
    out << "<Indexing.JobCommit><streamFilesCounts streamId=\"s\" numLogFiles=\"3\"/>"
           "</Indexing.JobCommit>";
  }
  CUrFile commitFile;
  ASSERT_FALSE(commitFile.Open(commitPath, 0, 0x1c7).IsError());
  Indexing::JobCommit commit;
  ASSERT_EQ(commit.readXmlFromFile(commitFile), 0);
  EXPECT_EQ(commit.ListAt(Indexing::JobCommit::kStreamFilesCounts, 0)
                .GetInt64(Indexing::StreamFilesCount::kNumLogFiles),
            3);
  Indexing::JobCommit wrong;
  EXPECT_EQ(wrong.readXmlFromFile(m_path), 22);  // an action log is not XML
}

TEST_F(ActionLogTest, DamagedLogsAreRefusedWithError22NamingTheFile) {
  WriteSampleLog();
  const std::string whole = ReadAll();
  struct Damage {
    const char* name;
    std::string bytes;
    int goodRecords;  // records that still read before the error
  };
  // The copy keeps its length, and XOR with a nonzero value is certain to change the byte. The
  // record's frame therefore stays intact and only the checksum can disagree.
  std::string flipped = whole;
  flipped[whole.size() - 3] ^= 0x20;  // inside the last record's payload
  // Keeps the 8 bytes that open every log, then claims a record of 0x7FFFFFFF bytes (FF FF FF 7F,
  // low byte first) with nothing behind it. The explicit length 8 is needed because the literal
  // contains NUL bytes.
  std::string huge = whole.substr(0, 8) + std::string("\xff\xff\xff\x7f\0\0\0\0", 8);
  // Damage appended after the whole log leaves all four records readable, while damage inside the
  // last one leaves three. The first three cases carry a correct checksum, so they must be refused
  // for their content. The length 29 is 20 characters of tag, one NUL and 8 of garbage; without it
  // the string would end at the NUL and the record would be a valid end marker.
  const Damage cases[] = {
      {"good checksum, no registered message", whole + Record("<No.Such/>"), 4},
      {"good checksum, not XML", whole + Record("plain words"), 4},
      {"good checksum, garbage after a NUL",
       whole + Record(std::string("<Indexing.EndOfLog/>\0<garbage", 29)), 4},
      {"cut inside a payload", whole.substr(0, whole.size() - 5), 3},
      {"cut inside a record header", whole + std::string("\x05\x00", 2), 4},
      {"checksum mismatch", flipped, 3},
      {"oversize record", huge, 0},
  };
  for (const Damage& d : cases) {
    WriteAll(d.bytes);
    LxMessageBaseFileHandler reader(m_path);
    std::unique_ptr<LxMessageBase> msg;
    for (int i = 0; i < d.goodRecords; ++i) ASSERT_EQ(reader.GetObjectFromFile(msg), 0) << d.name;
    // By now msg holds the last good record, except in the oversize case, so the null check that
    // follows shows that a failed read clears it.
    EXPECT_EQ(reader.GetObjectFromFile(msg), -1) << d.name;
    EXPECT_EQ(msg, nullptr);
    EXPECT_EQ(FXErrorUtil::GetErrNo(reader.LastError()), 22) << d.name;
    EXPECT_NE(FXErrorUtil::GetMessage(reader.LastError()).find(m_path), std::string::npos)
        << d.name;
    EXPECT_EQ(reader.GetObjectFromFile(msg), -1) << d.name;  // stays failed
  }
}

TEST_F(ActionLogTest, AValueChangedInsideARecordIsRefusedByItsChecksum) {
  // The damage keeps the record well-formed XML of a registered class, so
  // only the checksum can tell.
  const std::string path = "/data/reports/q1.txt";
  {
    I2::ActionLogWriter writer;
    ASSERT_FALSE(writer.Open(m_path).IsError());
    ASSERT_FALSE(writer.Append(Indexing::LogHeader()).IsError());
    IdxCommandList list;
    list.AddToList(IdxCommandList::kCommands)
        .GetMessage(IdxCommand::kItem)
        .GetMessage(Indexing::IdxItem::kFsItem)
        .SetString(Indexing::FSItem::kPath, path);
    ASSERT_FALSE(writer.Append(list).IsError());
    ASSERT_FALSE(writer.Close().IsError());
  }
  std::string bytes = ReadAll();
  const size_t at = bytes.find(path);
  ASSERT_NE(at, std::string::npos);
  // The path has 20 characters, so this is index 15, the digit in "q1.txt". The length of the
  // record does not change.
  bytes[at + path.size() - 5] = '2';  // q1.txt becomes q2.txt
  WriteAll(bytes);

  LxMessageBaseFileHandler reader(m_path);
  std::unique_ptr<LxMessageBase> msg;
  // The header record lies before the changed byte and still reads; the refusal has to come at the
  // second record.
  ASSERT_EQ(reader.GetObjectFromFile(msg), 0);
  EXPECT_EQ(reader.GetObjectFromFile(msg), -1);
  EXPECT_EQ(msg, nullptr);
  EXPECT_EQ(FXErrorUtil::GetErrNo(reader.LastError()), 22);

  // The same changed payload framed with its own checksum reads: what was
  // refused above was the checksum, not the text.
  const size_t recordStart = bytes.rfind(std::string("<Indexing."), at);
  // The search runs backwards from the path to the nearest class start tag, which opens the list's
  // payload. It works as long as the elements between that tag and the path are not themselves
  // written with the "Indexing." prefix.
  ASSERT_NE(recordStart, std::string::npos);
  const std::string payload = bytes.substr(recordStart);
  // Drops the old length and CRC, the 8 bytes before the payload, and frames the payload anew. The
  // list is the last record, so everything from recordStart to the end of the file is its payload.
  WriteAll(bytes.substr(0, recordStart - 8) + Record(payload));
  LxMessageBaseFileHandler reframed(m_path);
  ASSERT_EQ(reframed.GetObjectFromFile(msg), 0);
  ASSERT_EQ(reframed.GetObjectFromFile(msg), 0);
  const LxMessageBase* fsItem = msg->ListAt(IdxCommandList::kCommands, 0)
                                    .FindMessage(IdxCommand::kItem)
                                    ->FindMessage(Indexing::IdxItem::kFsItem);
  EXPECT_EQ(fsItem->GetString(Indexing::FSItem::kPath), "/data/reports/q2.txt");
  // Read in place, the text is the same.
  EXPECT_EQ(fsItem->GetStringView(Indexing::FSItem::kPath), "/data/reports/q2.txt");
}

// The content would be a valid message, but the bytes that open a log are absent. For the
// validator that is an answer, false without an error, whereas the reader's Open refuses the file
// with 22. A missing file is an error for the validator too.
TEST_F(ActionLogTest, FilesWithoutTheHeaderAreNotActionLogs) {
  WriteAll("<Indexing.EndOfLog/>");
  bool isLog = true;
  ASSERT_FALSE(I2::ActionLogValidator::IsActionLogFile(m_path, isLog).IsError());
  EXPECT_FALSE(isLog);
  LxMessageBaseFileHandler reader;
  EXPECT_EQ(FXErrorUtil::GetErrNo(reader.Open(m_path)), 22);
  EXPECT_EQ(FXErrorUtil::GetErrNo(
                I2::ActionLogValidator::IsActionLogFile(m_dir + "/missing", isLog)),
            22);
}

TEST_F(ActionLogTest, WhatIsNotARegularFileIsRefusedWithoutWaiting) {
  // Nobody ever writes to the FIFO: a reader that waited on it would hang.
  const std::string fifo = m_dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, m_dir}) {
    SCOPED_TRACE(path);
    LxMessageBaseFileHandler reader;
    const CUrError err = reader.Open(path);
    EXPECT_EQ(FXErrorUtil::GetErrNo(err), 22);
    EXPECT_NE(FXErrorUtil::GetMessage(err).find("not a regular file"), std::string::npos)
        << FXErrorUtil::GetMessage(err);
    EXPECT_FALSE(reader.IsOpen());
    std::unique_ptr<LxMessageBase> msg;
    // A reader whose Open was refused answers -1 and not 1, so a caller cannot mistake it for an
    // empty log that ended cleanly.
    EXPECT_EQ(reader.GetObjectFromFile(msg), -1);

    bool isLog = true;
    EXPECT_EQ(FXErrorUtil::GetErrNo(I2::ActionLogValidator::IsActionLogFile(path, isLog)), 22);
    EXPECT_FALSE(isLog);
    Indexing::JobCommit commit;
    EXPECT_EQ(FXErrorUtil::GetErrNo(commit.ReadXmlFile(path)), 22);
  }
  LxMessageBaseFileHandler reader;
  // This device can be read without end, so a reader that tried to take in its content would not
  // finish.
  EXPECT_EQ(FXErrorUtil::GetErrNo(reader.Open("/dev/zero")), 22);
}

TEST_F(ActionLogTest, FolderWriterNumbersLogsAndContinuesAfterExistingOnes) {
  Indexing::LogHeader header;
  // Each round uses a new writer on the same folder. The second can learn only from what the first
  // left behind that number 1 is taken, and must go on with 2.
  for (int round = 0; round < 2; ++round) {
    I2::ActionLogWriter writer;
    ASSERT_FALSE(writer.Initialize(10240, m_dir, "", "", header).IsError());
    EXPECT_EQ(writer.GetCurrentLogfileName(), I2::Utils::makeLogfileName(round + 1));
    IdxCommandList list;
    list.AddToList(IdxCommandList::kCommands).SetInt32(IdxCommand::kType, 5);
    // Both flags start with the opposite of the expected value, so each check proves that the call
    // set its flag.
    bool rolled = true, closed = false;
    ASSERT_FALSE(writer.Log(list, rolled, true).IsError());
    EXPECT_FALSE(rolled);
    ASSERT_FALSE(writer.CloseLog(closed).IsError());
    EXPECT_TRUE(closed);
    ASSERT_FALSE(writer.CommitLogCounter().IsError());
  }
  for (int n = 1; n <= 2; ++n) {
    LxMessageBaseFileHandler reader(m_dir + "/" + I2::Utils::makeLogfileName(n));
    std::unique_ptr<LxMessageBase> msg;
    ASSERT_EQ(reader.GetObjectFromFile(msg), 0);
    EXPECT_EQ(msg->getTagID(), Indexing::LogHeader::Schema().classHash);
    ASSERT_EQ(reader.GetObjectFromFile(msg), 0);
    EXPECT_EQ(msg->ListSize(IdxCommandList::kCommands), 1u);
    // A folder log holds the header and the logged messages only; the writer adds no end marker of
    // its own at the close.
    EXPECT_EQ(reader.GetObjectFromFile(msg), 1);
  }
}

TEST_F(ActionLogTest, AMessageThatCannotBeWrittenLeavesTheLogWhole) {
  I2::ActionLogWriter writer;
  ASSERT_FALSE(writer.Open(m_path).IsError());
  Indexing::StreamInfo bad;
  // XML 1.0 has no way to write the control character 2, so the message cannot be turned into a
  // record.
  bad.SetString(Indexing::StreamInfo::kStreamId, std::string("\x02", 1));
  EXPECT_EQ(FXErrorUtil::GetErrNo(writer.Append(bad)), 22);
  ASSERT_FALSE(writer.Append(Indexing::EndOfLog()).IsError());
  ASSERT_FALSE(writer.Close().IsError());
  LxMessageBaseFileHandler reader(m_path);
  std::unique_ptr<LxMessageBase> msg;
  // The first message read is the end marker, appended after the refusal, and the next read is the
  // clean end: nothing of the refused message reached the log.
  EXPECT_EQ(reader.GetObjectFromFile(msg), 0);
  EXPECT_EQ(reader.GetObjectFromFile(msg), 1);
}

TEST_F(ActionLogTest, AFailedWriteCutsTheLogBackToItsLastRecord) {
  I2::ActionLogWriter writer(0);  // writes each record at once
  ASSERT_FALSE(writer.Open(m_path).IsError());
  Indexing::LogHeader header;
  ASSERT_FALSE(writer.Append(header).IsError());
  // Taken while the writer is still open. That works because a buffer size of 0 puts the header on
  // disk before Append returns.
  const off_t good = FileSize(m_path);

  Indexing::StreamInfo big;
  big.SetString(Indexing::StreamInfo::kStreamId, std::string(3000, 'x'));
  {
    // Room for part of the record only: the write stops inside it.
    FileSizeCap cap(static_cast<rlim_t>(good) + 100);
    ASSERT_TRUE(cap.ok());
    const CUrError err = writer.Append(big);
    ASSERT_TRUE(err.IsError());
    EXPECT_EQ(FXErrorUtil::GetErrNo(err), EFBIG);
    EXPECT_NE(FXErrorUtil::GetMessage(err).find(m_path), std::string::npos);
    // Checked while the cap is still in force: the failing Append itself must have cut the file
    // back, not some later write.
    EXPECT_EQ(FileSize(m_path), good);
  }
  // The log goes on from its last good record.
  ASSERT_FALSE(writer.Append(big).IsError());
  ASSERT_FALSE(writer.Append(Indexing::EndOfLog()).IsError());
  ASSERT_FALSE(writer.Close().IsError());
  const auto messages = ReadLog(m_path);
  // Header, resent record and end marker. A leftover piece of the first attempt would make ReadLog
  // fail or the count differ.
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_TRUE(messages[0]->Equals(header));
  EXPECT_TRUE(messages[1]->Equals(big));
  EXPECT_EQ(messages[2]->getTagID(), Indexing::EndOfLog::Schema().classHash);
}

TEST_F(ActionLogTest, ALogCutInsideItsLastRecordReadsItsWholeRecordsThenError22) {
  I2::ActionLogWriter writer;
  ASSERT_FALSE(writer.Open(m_path).IsError());
  ASSERT_FALSE(writer.Append(Indexing::LogHeader()).IsError());
  IdxCommandList first;
  first.AddToList(IdxCommandList::kCommands).SetInt32(IdxCommand::kType, 1);
  ASSERT_FALSE(writer.Append(first).IsError());
  ASSERT_FALSE(writer.Close().IsError());
  // The size of a log with just the first two records is the offset at which a third one starts.
  // The second pass below writes the same two records first, so the offset holds for that log as
  // well.
  const size_t lastStart = static_cast<size_t>(FileSize(m_path));
  IdxCommandList last;
  for (int i = 0; i < 3; ++i) {
    last.AddToList(IdxCommandList::kCommands).SetInt32(IdxCommand::kType, i);
  }
  ASSERT_FALSE(writer.Open(m_path).IsError());
  ASSERT_FALSE(writer.Append(Indexing::LogHeader()).IsError());
  ASSERT_FALSE(writer.Append(first).IsError());
  ASSERT_FALSE(writer.Append(last).IsError());
  ASSERT_FALSE(writer.Close().IsError());
  const std::string whole = ReadAll();
  // Makes sure the loop below cuts through all 8 bytes of the record's length and CRC and also
  // into its payload.
  ASSERT_GT(whole.size(), lastStart + 8);

  // A cut on the boundary is a shorter log; any cut inside the record is damage.
  for (size_t cut = lastStart; cut < whole.size(); ++cut) {
    SCOPED_TRACE(cut);
    WriteAll(whole.substr(0, cut));
    LxMessageBaseFileHandler reader(m_path);
    std::unique_ptr<LxMessageBase> msg;
    ASSERT_EQ(reader.GetObjectFromFile(msg), 0);
    ASSERT_EQ(reader.GetObjectFromFile(msg), 0);
    EXPECT_TRUE(msg->Equals(first));
    // Only the cut at lastStart ends on a record boundary. One byte more leaves a partial length,
    // and lastStart + 8 leaves a complete length and CRC with no payload; both must read as
    // truncated.
    if (cut == lastStart) {
      EXPECT_EQ(reader.GetObjectFromFile(msg), 1);
      continue;
    }
    EXPECT_EQ(reader.GetObjectFromFile(msg), -1);
    EXPECT_EQ(msg, nullptr);
    EXPECT_EQ(FXErrorUtil::GetErrNo(reader.LastError()), 22);
    EXPECT_NE(FXErrorUtil::GetMessage(reader.LastError()).find("truncated"), std::string::npos)
        << FXErrorUtil::GetMessage(reader.LastError());
  }
}

TEST_F(ActionLogTest, AFailedBufferWriteKeepsTheEarlierRecordsAndDropsTheNewOne) {
  I2::ActionLogWriter writer(1024);
  ASSERT_FALSE(writer.Open(m_path).IsError());
  Indexing::LogHeader header;
  ASSERT_FALSE(writer.Append(header).IsError());
  // Not even the bytes that open the log are on disk yet, so the next failure hits a write that
  // carries earlier records as well.
  EXPECT_EQ(FileSize(m_path), 0);  // still buffered
  Indexing::StreamInfo big;
  big.SetString(Indexing::StreamInfo::kStreamId, std::string(3000, 'x'));
  {
    FileSizeCap cap(100);
    ASSERT_TRUE(cap.ok());
    // The record of more than 3000 bytes does not fit the 1024-byte buffer, so this Append has to
    // write, and the cap stops it. The file must return to 0 bytes while the header stays with the
    // writer, ready to be written again.
    EXPECT_EQ(FXErrorUtil::GetErrNo(writer.Append(big)), EFBIG);
    EXPECT_EQ(FileSize(m_path), 0);
  }
  ASSERT_FALSE(writer.Append(Indexing::EndOfLog()).IsError());
  ASSERT_FALSE(writer.Close().IsError());
  const auto messages = ReadLog(m_path);
  // The header was accepted before the failure and must survive it; the refused record must be
  // missing.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_TRUE(messages[0]->Equals(header));
  EXPECT_EQ(messages[1]->getTagID(), Indexing::EndOfLog::Schema().classHash);
}

TEST_F(ActionLogTest, AWriterEndedWithoutCloseStillWritesItsRecords) {
  {
    // The inner block makes the writer's destructor run before the log is read.
    I2::ActionLogWriter writer;
    ASSERT_FALSE(writer.Open(m_path).IsError());
    ASSERT_FALSE(writer.Append(Indexing::EndOfLog()).IsError());
  }
  EXPECT_EQ(ReadLog(m_path).size(), 1u);
}

TEST_F(ActionLogTest, AFailedFlushOrCloseIsAnError) {
  // Every write fails once the file would grow at all.
  FileSizeCap cap(0);
  ASSERT_TRUE(cap.ok());
  {
    I2::ActionLogWriter writer;
    ASSERT_FALSE(writer.Open(m_path).IsError());  // the header is still buffered
    // Nothing has failed up to here, so Close is the last chance to report that the log never
    // reached the disk. The writer must end up closed all the same.
    const CUrError err = writer.Close();
    ASSERT_TRUE(err.IsError());
    EXPECT_EQ(FXErrorUtil::GetErrNo(err), EFBIG);
    EXPECT_FALSE(writer.IsOpen());
  }
  {
    I2::ActionLogWriter writer(0);  // writes each record at once
    ASSERT_FALSE(writer.Open(m_path).IsError());
    EXPECT_EQ(FXErrorUtil::GetErrNo(writer.Append(Indexing::EndOfLog())), EFBIG);
    // The failure was already reported by Append, yet Close must not claim success for a log that
    // lacks its record.
    EXPECT_TRUE(writer.Close().IsError());
  }
}

// What is no file at a log's name (a pipe, a directory) is left alone,
// and the log is not made.
TEST_F(ActionLogTest, ADeviceOrDirectoryAtTheLogsNameIsLeftAlone) {
  const std::string pipe = m_dir + "/pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  for (const std::string& path : {pipe, m_dir}) {
    SCOPED_TRACE(path);
    struct stat before;
    ASSERT_EQ(lstat(path.c_str(), &before), 0);
    I2::ActionLogWriter writer;
    EXPECT_EQ(FXErrorUtil::GetErrNo(writer.Open(path)), EEXIST);
    struct stat after;
    ASSERT_EQ(lstat(path.c_str(), &after), 0);
    // The mode includes the file type and the inode identifies the file itself. Both must match,
    // since a pipe removed and made again could have the same mode but would normally be another
    // inode.
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_ino, before.st_ino);
  }
}

TEST_F(ActionLogTest, FolderWriterRollsOverToNewLogsThatEachStartWithTheHeader) {
  Indexing::LogHeader header;
  header.GetMessage(Indexing::LogHeader::kStreamInfo)
      .SetString(Indexing::StreamInfo::kStreamId, "stream-h");
  I2::ActionLogWriter writer;
  ASSERT_FALSE(writer.Initialize(1, m_dir, "ActionLog_", ".log", header).IsError());
  const std::string first = writer.GetCurrentLogfileName();

  constexpr int kMessages = 12;
  int rollovers = 0;
  for (int i = 0; i < kMessages; ++i) {
    Indexing::StreamInfo stream;
    // Message i repeats the letter 'a' + i, from 'a' to 'l', so the text alone tells which message
    // a record is.
    stream.SetString(Indexing::StreamInfo::kStreamId, std::string(200, 'a' + i));
    bool rolled = false;
    ASSERT_FALSE(writer.Log(stream, rolled, false).IsError()) << i;
    if (rolled) ++rollovers;
  }
  bool closed = false;
  ASSERT_FALSE(writer.CloseLog(closed).IsError());
  ASSERT_TRUE(closed);
  // Twelve messages carry 2400 bytes of text alone, more than twice the 1024 bytes a log must
  // reach before the writer moves on.
  ASSERT_GE(rollovers, 2);

  // Logs are numbered in order; every one starts with the header, and the
  // messages follow each other across them.
  int next = 0;
  // There is one more log than there were rollovers, hence the inclusive bound. The last log may
  // end short, so the size check below leaves it out.
  for (int n = 0; n <= rollovers; ++n) {
    const std::string path =
        m_dir + "/ActionLog_" + I2::Utils::makeLogfileName(1 + n) + ".log";
    SCOPED_TRACE(path);
    const auto messages = ReadLog(path);
    ASSERT_GE(messages.size(), 2u);
    EXPECT_TRUE(messages[0]->Equals(header));
    for (size_t k = 1; k < messages.size(); ++k, ++next) {
      ASSERT_EQ(messages[k]->getTagID(), Indexing::StreamInfo::Schema().classHash);
      EXPECT_EQ(messages[k]->GetString(Indexing::StreamInfo::kStreamId),
                std::string(200, 'a' + next));
    }
    if (n < rollovers) {
      EXPECT_GE(FileSize(path), 1024);
    }
  }
  EXPECT_EQ(next, kMessages);
  EXPECT_EQ(first, "ActionLog_" + I2::Utils::makeLogfileName(1) + ".log");
}

// A flushing Log that fails leaves nothing of its message behind: neither a
// later Log nor the close writes it, so a resend is logged once. The cap
// leaves room for some part of what the refused flush writes; a sync
// refused (an I/O error) refuses the Log after its message was written.
TEST_F(ActionLogTest, AFolderLogRefusedAtItsFlushIsNotWrittenLater) {
  const Indexing::LogHeader header;
  auto list = [](int type, int count) {
    IdxCommandList commands;
    for (int i = 0; i < count; ++i) {
      commands.AddToList(IdxCommandList::kCommands).SetInt32(IdxCommand::kType, type);
    }
    return commands;
  };
  // The first command's type identifies each list. The refused one has 40 commands so that its
  // record is larger than the room of 200 bytes given in some cases.
  const IdxCommandList kept = list(1, 1), refused = list(2, 40), later = list(3, 1);
  // Reduces a log to one number per record: the type for a command list, 0 for other messages such
  // as the header.
  auto types = [](const std::string& path) {
    std::vector<int> out;
    for (const auto& message : ReadLog(path)) {
      const bool isList = message->getTagID() == IdxCommandList::Schema().classHash;
      out.push_back(isList ? message->ListAt(IdxCommandList::kCommands, 0)
                                 .GetInt32(IdxCommand::kType)
                           : 0);
    }
    return out;
  };

  struct Case {
    const char* what;
    bool keptFirst;  // a message logged without flush opened the log first
    rlim_t room;     // bytes the log may reach while the refused Log runs
    bool syncRefused = false;  // instead of the cap
  };
  const std::vector<Case> cases = {
      {"new log, no room", false, 0},
      {"new log, room for the magic", false, 8},
      {"new log, room for part of the message", false, 200},
      {"open log, no room", true, 0},
      {"open log, room for part of the records before it", true, 40},
      {"open log, room for part of the message", true, 200},
      {"new log, refused at its sync", false, 0, true},
      {"open log, refused at its sync", true, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The loop variable is a reference into the vector, so its address minus the start is the
    // case's index and gives each case a separate folder.
    const std::string folder = m_dir + "/" + std::to_string(&c - cases.data());
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // Declared before the writer and so destroyed after it; the writer's destructor can still make
    // file calls through it.
    I2::testing::RefusingFileCalls calls;
    I2::ActionLogWriter writer(kActionLogWriteBuffer, calls);
    ASSERT_FALSE(writer.Initialize(10240, folder, "ActionLog_", ".log", header).IsError());
    const std::string path = folder + "/" + writer.GetCurrentLogfileName();
    bool rolled = false, closed = false;
    if (c.keptFirst) {
      ASSERT_FALSE(writer.Log(kept, rolled, false).IsError());
    }
    if (c.syncRefused) {
      calls.Refuse(I2::testing::RefusingFileCalls::kFsync, EIO);
      const CUrError err = writer.Log(refused, rolled, true);
      EXPECT_EQ(FXErrorUtil::GetErrNo(err), EIO) << err.AsString();
      EXPECT_NE(err.AsString().find("Cannot sync action log"), std::string::npos)
          << err.AsString();
      calls.AllowAll();
    } else {
      // The cap ends with this block, so the later Logs can write again.
      FileSizeCap cap(c.room);
      ASSERT_TRUE(cap.ok());
      EXPECT_EQ(FXErrorUtil::GetErrNo(writer.Log(refused, rolled, true)), EFBIG);
    }
    if (!c.keptFirst) {
      // The log this Log opened is gone, and its number is taken anew.
      EXPECT_FALSE(writer.IsOpen());
      EXPECT_EQ(FileSize(path), -1);
      EXPECT_EQ(folder + "/" + writer.GetCurrentLogfileName(), path);
    }
    ASSERT_FALSE(writer.Log(later, rolled, true).IsError());
    // Logged without a flush, so the close is what must bring it to disk.
    ASSERT_FALSE(writer.Log(refused, rolled, false).IsError());  // the resend
    ASSERT_FALSE(writer.CloseLog(closed).IsError());
    // The resend must be the only 2, and it must come after the 3. Had the refused Log left its
    // record behind, an extra 2 would stand before the 3, as in 0, 1, 2, 3, 2.
    const std::vector<int> expected =
        c.keptFirst ? std::vector<int>{0, 1, 3, 2} : std::vector<int>{0, 3, 2};
    EXPECT_EQ(types(path), expected);
  }
}

// A refused write whose cut back to the last whole record fails too (the
// file cannot be truncated, or its offset not set back): no later record
// is written after what is left of the refused one, which would make the
// log read torn or play the refused record; the writer refuses the log,
// and says so. Single-file use, each record written at once, and folder
// use with the log kept open across Logs, refused at its sync.
TEST_F(ActionLogTest, ARefusedWriteThatCannotBeCutBackRefusesTheLog) {
  using Calls = I2::testing::RefusingFileCalls;
  auto list = [](int count) {
    IdxCommandList commands;
    for (int i = 0; i < count; ++i) {
      commands.AddToList(IdxCommandList::kCommands).SetInt32(IdxCommand::kType, i);
    }
    return commands;
  };
  // The lists are told apart by size: 30 commands for the record that is written and then refused,
  // 1 for the later record that must not appear.
  const IdxCommandList big = list(30), small = list(1);
  struct Case {
    const char* what;
    Calls::Call cut;  // the call of the cut that fails
    bool folder;
  };
  const Case cases[] = {
      {"single file, truncate refused", Calls::kFtruncate, false},
      {"single file, seek refused", Calls::kLseek, false},
      {"open folder log, truncate refused", Calls::kFtruncate, true},
      {"open folder log, seek refused", Calls::kLseek, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = m_dir + "/" + std::to_string(&c - cases);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    Calls calls;
    I2::ActionLogWriter writer(c.folder ? kActionLogWriteBuffer : 0, calls);
    std::string path = folder + "/log";
    bool rolled = false, closed = false;
    CUrError refused, after, close;
    if (c.folder) {
      ASSERT_FALSE(
          writer.Initialize(10240, folder, "", "", Indexing::LogHeader()).IsError());
      // A folder log is written under the staged name until it is closed.
      path = folder + "/" + I2::kStagedActionLogName;
      ASSERT_FALSE(writer.Log(big, rolled, true).IsError());
      // Two refusals are needed: the failed sync makes the writer cut the log back, and the second
      // refusal makes that cut fail.
      calls.Refuse(Calls::kFsync);
      calls.Refuse(c.cut);
      refused = writer.Log(big, rolled, true);
      calls.AllowAll();
      // The file calls work again at this point, so an error here shows that the writer remembers
      // the log's state and does not simply try again.
      after = writer.Log(small, rolled, true);
      close = writer.CloseLog(closed);
      EXPECT_EQ(FileSize(folder + "/" + writer.GetCurrentLogfileName()), -1)
          << "a refused log was named";
    } else {
      ASSERT_FALSE(writer.Open(path).IsError());
      ASSERT_FALSE(writer.Append(Indexing::LogHeader()).IsError());
      ASSERT_FALSE(writer.Append(big).IsError());
      calls.RefuseWritesAfter(30);
      // A refused write alone would be cut back and the log would go on; with the cut refused as
      // well, the writer has no good position to continue from.
      calls.Refuse(c.cut);
      refused = writer.Append(big);
      calls.AllowAll();
      after = writer.Append(small);
      close = writer.Close();
    }
    ASSERT_TRUE(refused.IsError());
    EXPECT_NE(refused.AsString().find("could not be cut back"), std::string::npos)
        << refused.AsString();
    EXPECT_NE(refused.AsString().find(path), std::string::npos) << refused.AsString();
    EXPECT_TRUE(after.IsError()) << "a record written after a torn one";
    EXPECT_TRUE(close.IsError()) << "a refused log closed as written";
    EXPECT_FALSE(writer.IsOpen());

    // What the log reads before it ends or reads torn: never the later record.
    LxMessageBaseFileHandler reader(path);
    std::vector<size_t> sizes;
    std::unique_ptr<LxMessageBase> message;
    // Stops at a clean end and at damage alike, because the refused record may still be there
    // whole or in part. Neither is held against the writer here.
    while (reader.GetObjectFromFile(message) == 0) {
      const bool isList = message->getTagID() == IdxCommandList::Schema().classHash;
      sizes.push_back(isList ? message->ListSize(IdxCommandList::kCommands) : 0);
    }
    // The header (0) and the first big list (30) were written before any refusal and must still
    // read. Since other messages count as 0, a 1 can only be the later small list.
    ASSERT_GE(sizes.size(), 2u);
    EXPECT_EQ(sizes[1], 30u);
    EXPECT_EQ(std::count(sizes.begin(), sizes.end(), 1u), 0) << "the later record was written";
  }
}

// Links planted at a log's name, before the writer starts and after its
// first log is written (at the number it goes on to), are replaced, never
// written through: the outside files keep their content and the logs read
// back whole.
TEST_F(ActionLogTest, LinksAtTheLogNamesAreReplacedNotWrittenThrough) {
  const std::string outside = m_dir + "/outside";
  ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
  auto content = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // Each outside file contains its own path, so a change to it can be recognised. A failed ASSERT
  // in here returns from the lambda only.
  auto plant = [&](const std::string& target, const std::string& at) {
    std::ofstream(target, std::ios::binary) << "outside " << target;
    ASSERT_EQ(symlink(target.c_str(), at.c_str()), 0) << at;
  };

  // The single-file writer.
  plant(outside + "/single", m_path);
  WriteSampleLog();
  EXPECT_EQ(content(outside + "/single"), "outside " + outside + "/single");
  // ReadLog would follow a link as well, so this count does not show that the link was replaced;
  // the unchanged outside file does.
  EXPECT_EQ(ReadLog(m_path).size(), 4u);

  // The folder writer: the log numbers it goes on to are taken by a link
  // only once its first log has been written.
  const std::string folder = m_dir + "/logs";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  auto logPath = [&](uint32_t n) {
    return folder + "/ActionLog_" + I2::Utils::makeLogfileName(n) + ".log";
  };
  Indexing::LogHeader header;
  I2::ActionLogWriter writer;
  ASSERT_FALSE(writer.Initialize(10240, folder, "ActionLog_", ".log", header).IsError());
  IdxCommandList list;
  list.AddToList(IdxCommandList::kCommands).SetInt32(IdxCommand::kType, 5);
  // One writer makes three logs, each opened by Log and finished by CloseLog. The links for
  // numbers 2 and 3 appear only after the log before them is committed, so a look at the folder
  // during Initialize could not have found them.
  for (uint32_t n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    bool rolled = false, closed = false;
    ASSERT_FALSE(writer.Log(list, rolled, true).IsError());
    ASSERT_FALSE(writer.CloseLog(closed).IsError());
    ASSERT_FALSE(writer.CommitLogCounter().IsError());
    if (n < 3) plant(outside + "/log" + std::to_string(n + 1), logPath(n + 1));
  }
  for (uint32_t n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    struct stat st;
    // lstat looks at the name itself. stat would follow a link that was still there and report its
    // target as a regular file.
    ASSERT_EQ(lstat(logPath(n).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(ReadLog(logPath(n)).size(), 2u);
    // Log 1 had no link planted at its name, so it has no outside file to compare.
    if (n > 1) {
      const std::string target = outside + "/log" + std::to_string(n);
      EXPECT_EQ(content(target), "outside " + target);
    }
  }
}

}  // namespace
