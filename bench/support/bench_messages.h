// Sample action logs for the benchmarks: command lists of about 1.2 KB, as
// a backup job writes them.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/message/lx_message_base.h"

// A command list of three file commands; n varies its values.
std::unique_ptr<LxMessageBase> SampleCommandList(size_t n);

// The XML payloads of `count` sample command lists (a few hundred distinct
// ones, repeated).
std::vector<std::string> SamplePayloads(size_t count);

// A scratch folder for the benchmark files, removed with its content when
// the object ends. IDX_BENCH_DIR names its parent (default /tmp).
class BenchDir {
 public:
  BenchDir();
  ~BenchDir();
  BenchDir(const BenchDir&) = delete;
  BenchDir& operator=(const BenchDir&) = delete;
  const std::string& path() const { return m_path; }
  std::string File(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

// Writes an action log of `count` sample command lists at path; aborts the
// program when it cannot.
void WriteSampleLog(const std::string& path, size_t count);
