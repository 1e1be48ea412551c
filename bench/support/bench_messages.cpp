/*
 * Makes benchmark input that is the same in each run: the values of a message follow from its
 * index n, with no clock or random source. SamplePayloads and WriteSampleLog first build 256 lists
 * with SampleCommandList and then cycle through them, so a large count costs no more building than
 * a small one; one copies out their XML, the other appends them to a log file. BenchDir gives such
 * files a folder that lasts as long as the object.
 */
#include "bench/support/bench_messages.h"

#include <cstdio>
#include <cstdlib>

#include "platform/message/action_log.h"
#include "platform/messages/indexing.h"

using Indexing::FSItem;
using Indexing::IdxAfileInfo;
using Indexing::IdxCommand;
using Indexing::IdxCommandList;
using Indexing::IdxItem;

namespace {

constexpr size_t kDistinct = 256;

// The groups add up to 36 characters, which fit the 40 bytes with their terminator. n = 1 with
// salt 0 gives 9e3779b1-0000-4001-a000-000000009e37.
std::string Guid(size_t n, unsigned salt) {
  char text[40];
  snprintf(text, sizeof(text), "%08zx-%04x-4%03x-a%03x-%012zx", n * 2654435761u % 0xffffffffu,
           salt, static_cast<unsigned>(n % 0xfff), salt % 0xfff, n * 40503u);
  return text;
}

}  // namespace

std::unique_ptr<LxMessageBase> SampleCommandList(size_t n) {
  std::unique_ptr<LxMessageBase> list(new IdxCommandList());
  for (unsigned k = 0; k < 3; ++k) {
    LxMessageBase& command = list->AddToList(IdxCommandList::kCommands);
    command.SetInt32(IdxCommand::kType, 1 + static_cast<int32_t>(k % 2));
    LxMessageBase& item = command.GetMessage(IdxCommand::kItem).GetMessage(IdxItem::kFsItem);
    item.SetUInt64(FSItem::kSize, 1000 + n * 7919 + k);
    item.SetString(FSItem::kTurboGuid, Guid(n, k));
    item.SetInt32(FSItem::kMtime, 1700000000 + static_cast<int32_t>(n % 100000));
    item.SetInt32(FSItem::kBackupTime, 1700500000 + static_cast<int32_t>(k));
    item.SetUInt32(FSItem::kFlags, 0x20u | k);
    item.SetInt64(FSItem::kReceivedTime, 1700600000123ll + static_cast<long long>(n));
    // The items of list n start 4096 apart within its own stretch of 65536: n = 2 gives 131072,
    // 135168 and 139264, and the afile offset set below is 131072.
    item.SetUInt64(FSItem::kAfileOffset, n * 65536 + k * 4096);
    item.SetUInt32(FSItem::kAfileId, 4000 + static_cast<uint32_t>(n % 97));
    // The ampersand has to be escaped in XML, so serializing does that work too.
    item.SetString(FSItem::kPath, "/data/projects/archive-" + std::to_string(n % 31) +
                                      "/reports/quarterly & yearly/file_" + std::to_string(n) +
                                      "_" + std::to_string(k) + ".docx");
    item.SetString(FSItem::kObjectGuid, Guid(n + 1, k + 7));
    item.SetString(FSItem::kParentGuid, Guid(n % 31, 99));
    LxMessageBase& afile = command.GetMessage(IdxCommand::kAfileInfo);
    afile.SetUInt32(IdxAfileInfo::kAfileId, 4000 + static_cast<uint32_t>(n % 97));
    afile.SetInt64(IdxAfileInfo::kAfileOffset, static_cast<int64_t>(n * 65536));
  }
  return list;
}

std::vector<std::string> SamplePayloads(size_t count) {
  std::vector<std::string> distinct;
  for (size_t n = 0; n < kDistinct; ++n) {
    std::string xml;
    if (SampleCommandList(n)->Serialize(xml).IsError()) abort();
    distinct.push_back(xml);
  }
  std::vector<std::string> out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) out.push_back(distinct[i % kDistinct]);
  return out;
}

BenchDir::BenchDir() {
  const char* parent = getenv("IDX_BENCH_DIR");
  std::string tmpl = std::string(parent && *parent ? parent : "/tmp") + "/idxbenchXXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a buffer it may change.
  if (mkdtemp(&tmpl[0]) == nullptr) {
    perror("mkdtemp");
    abort();
  }
  m_path = tmpl;
}

BenchDir::~BenchDir() {
  const std::string command = "rm -rf '" + m_path + "'";
  if (system(command.c_str()) != 0) fprintf(stderr, "cannot remove %s\n", m_path.c_str());
}

void WriteSampleLog(const std::string& path, size_t count) {
  std::vector<std::unique_ptr<LxMessageBase>> distinct;
  for (size_t n = 0; n < kDistinct; ++n) distinct.push_back(SampleCommandList(n));
  I2::ActionLogWriter writer;
  bool ok = !writer.Open(path).IsError();
  for (size_t i = 0; ok && i < count; ++i) ok = !writer.Append(*distinct[i % kDistinct]).IsError();
  // A failed Open or Append ends the loop and skips Close; after a full run an error from Close
  // still fails the write.
  if (!ok || writer.Close().IsError()) {
    fprintf(stderr, "cannot write %s\n", path.c_str());
    abort();
  }
}
