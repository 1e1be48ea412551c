// What the live-update tests share: commands to write, the folders of a
// backup set's transaction logs under a test's data root, and the logs read
// back. The live-update handler keeps its clients for the life of the
// process, so every test takes backup-set GUIDs of its own.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/temp_data_root.h"
#include "platform/message/action_log.h"
#include "platform/messages/app.h"
#include "platform/messages/indexing.h"

namespace I2 {
namespace testing {

inline std::string FreshBackupSetGuid() {
  static std::atomic<int> next(0);
  return "bs-" + std::to_string(++next);
}

// One live-update command (type 5) per key, in order.
inline Indexing::IdxCommandList Commands(const std::vector<std::string>& keys) {
  Indexing::IdxCommandList commands;
  for (const std::string& key : keys) {
    LxMessageBase& command = commands.AddToList(Indexing::IdxCommandList::kCommands);
    command.SetInt32(Indexing::IdxCommand::kType, 5);
    command.GetMessage(Indexing::IdxCommand::kIndexItem)
        .SetString(App::KWCentralIndexItem::kKey, key);
  }
  return commands;
}

// The keys of a command list, in order.
inline std::vector<std::string> KeysOf(const LxMessageBase& commands) {
  std::vector<std::string> keys;
  for (size_t i = 0; i < commands.ListSize(Indexing::IdxCommandList::kCommands); ++i) {
    const LxMessageBase* item = commands.ListAt(Indexing::IdxCommandList::kCommands, i)
                                    .FindMessage(Indexing::IdxCommand::kIndexItem);
    keys.push_back(item ? item->GetString(App::KWCentralIndexItem::kKey) : "");
  }
  return keys;
}

inline std::filesystem::path LiveLogsRoot(const TempDataRoot& root) {
  return root.root() / "LiveLogs" / TempDataRoot::kLocalClient;
}

inline std::filesystem::path StreamFolder(const TempDataRoot& root, const std::string& guid,
                                          int64_t time, const std::string& stream) {
  return LiveLogsRoot(root) / guid / std::to_string(time) / stream;
}

// The names of the files in folder, sorted; none when it does not exist.
inline std::vector<std::string> FileNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Every path below folder, the folder itself excluded.
inline std::vector<std::string> Tree(const std::filesystem::path& folder) {
  std::vector<std::string> paths;
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec)) {
    paths.push_back(entry.path().string());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

// The keys of the one command list of a transaction log, which must open
// with an empty log header and hold nothing else.
inline std::vector<std::string> KeysInLog(const std::filesystem::path& path) {
  LxMessageBaseFileHandler reader(path.string());
  std::unique_ptr<LxMessageBase> header, commands, more;
  EXPECT_EQ(reader.GetObjectFromFile(header), 0) << path;
  EXPECT_TRUE(header != nullptr && header->Equals(Indexing::LogHeader())) << path;
  EXPECT_EQ(reader.GetObjectFromFile(commands), 0) << path;
  EXPECT_EQ(reader.GetObjectFromFile(more), 1) << path << ": one command list only";
  if (commands == nullptr) return {"<none>"};
  EXPECT_STREQ(commands->GetClassName(), "Indexing::IdxCommandList");
  return KeysOf(*commands);
}

}  // namespace testing
}  // namespace I2
