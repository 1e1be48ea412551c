#include "exchange/repair/idx_ex_live_update_stream.h"

#include "platform/base/log_writer.h"
#include "platform/files/ur_path.h"
#include "platform/messages/indexing.h"

namespace I2 {

namespace {

// Every request closes its log, refused or not, so no log grows to this
// size; it is only the size the writer would roll over at.
constexpr uint32_t kMaxLogKb = 10240;

}  // namespace

IdxExLiveUpdateStream::IdxExLiveUpdateStream(const std::string& clientFolder,
                                             const std::string& streamName, FileCalls& calls)
    : m_folder(CUrPath::Append(clientFolder, streamName)), m_writer(kActionLogWriteBuffer, calls) {}

IdxExLiveUpdateStream::~IdxExLiveUpdateStream() = default;

CUrError IdxExLiveUpdateStream::Initialize() {
  bool exists = false;
  CUrError err = CUrPath::Exists(m_folder, exists);
  if (err.IsError()) return FXPUSH(err);
  if (!exists) {
    err = CUrDirectory::Create(m_folder, true);
    if (err.IsError()) return FXPUSH(err);
  }
  err = m_writer.Initialize(kMaxLogKb, m_folder, "", "", Indexing::LogHeader());
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

CUrError IdxExLiveUpdateStream::addItems(Indexing::IdxCommandList& commands) {
  const int count = static_cast<int>(commands.ListSize(Indexing::IdxCommandList::kCommands));
  bool rolledOver = false;
  CUrError err = m_writer.Log(commands, rolledOver, true);
  if (err.IsError()) return FXPUSH(err);
  const std::string written = CUrPath::Append(m_folder, m_writer.GetCurrentLogfileName());
  EV_LOG(*g_ptrLogWriter, -1, "Added live update commands count[%d] to transcation log[%s]",
         count, written.c_str());
  // The log gets its name only here, whole and on disk; refused, it has
  // none, so nothing of the request is ever played beside a resend.
  bool closed = false;
  err = m_writer.CloseLog(closed);
  if (err.IsError()) return FXPUSH(err);
  // Cannot be refused once the log is named: the writer opens no log
  // whose number it cannot move past.
  err = m_writer.CommitLogCounter();
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

}  // namespace I2
