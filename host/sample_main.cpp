// idxsample: writes the sample file-system backup job and its request
// messages (host/sample/sample_job.h).

#include <cstdio>
#include <cstring>
#include <string>

#include "host/sample/sample_job.h"

namespace {

void PrintUsage(FILE* out) {
  std::fprintf(out,
               "usage: idxsample OUTDIR\n"
               "Writes the sample file-system backup job into OUTDIR/job (stream.xml,\n"
               "jobcommit.xml and the action logs of its streams) and its request\n"
               "messages into OUTDIR/requests (browse.xml, aging.xml, liveupdate.xml,\n"
               "reconstruction.xml). Files already there are replaced.\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    PrintUsage(stdout);
    return 0;
  }
  if (argc != 2 || argv[1][0] == '\0' || argv[1][0] == '-') {
    PrintUsage(stderr);
    return 2;
  }
  const std::string out = argv[1];
  const I2::Sample::SampleJobSpec spec;
  CUrError err = I2::Sample::WriteSampleJob(out + "/job", spec);
  if (!err.IsError()) err = I2::Sample::WriteSampleRequests(out + "/requests", spec);
  if (err.IsError()) {
    std::fprintf(stderr, "idxsample: %s\n", err.AsString().c_str());
    return 1;
  }
  std::printf("sample job written to %s/job, requests to %s/requests\n", out.c_str(), out.c_str());
  return 0;
}
