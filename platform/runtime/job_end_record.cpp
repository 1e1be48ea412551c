/*
 * Lets threads settle a job's end once: Claim gives one caller the right to end it, Finish stores
 * the outcome and wakes those blocked in Await. One mutex guards all the flags, and nothing here
 * clears a flag once set.
 */
#include "platform/runtime/job_end_record.h"

namespace I2 {

bool JobEndRecord::Claim() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_claimed) return false;
  m_claimed = true;
  return true;
}

bool JobEndRecord::Claimed() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_claimed;
}

bool JobEndRecord::ClaimClose() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_closeClaimed) return false;
  m_closeClaimed = true;
  return true;
}

void JobEndRecord::Finish(Outcome outcome, const CUrError& error) noexcept {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The first closing outcome stands; a later call returns without changing or notifying.
    if (m_outcome != Outcome::kOpen || outcome == Outcome::kOpen) return;
    // Covers a Finish without a prior Claim: later claims then fail.
    m_claimed = true;
    m_outcome = outcome;
    m_error = outcome == Outcome::kCommitted ? CUrError::Success() : error;
  }
  m_finished.notify_all();
}

JobEndRecord::Outcome JobEndRecord::Await(CUrError& error) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  // With no claim this returns at once, possibly with kOpen; after a claim it blocks until Finish,
  // so a claimer must always finish.
  m_finished.wait(lock, [this] { return !m_claimed || m_outcome != Outcome::kOpen; });
  error = m_error;
  return m_outcome;
}

JobEndRecord::Outcome JobEndRecord::outcome() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_outcome;
}

void JobEndRecord::RecordAcceptedReport() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_reportAccepted = true;
}

bool JobEndRecord::ReportAccepted() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_reportAccepted;
}

void JobEndRecord::NoteCommitRecorded() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_commitRecorded = true;
}

bool JobEndRecord::CommitRecorded() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_commitRecorded;
}

bool JobEndRecord::HoldFailureForCommitFile() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Test and set share one lock, so a caller of NoteCommitFileCame that then asks
  // FailureHeldForCommitFile cannot miss a held failure.
  if (m_commitFileCame) return false;
  m_failureHeld = true;
  return true;
}

void JobEndRecord::NoteCommitFileCame() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_commitFileCame = true;
}

bool JobEndRecord::FailureHeldForCommitFile() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_failureHeld;
}


}  // namespace I2
