// idxsample: writes the sample file-system backup job and its request
// messages (host/sample/sample_job.h), or the sample Exchange backup job
// and its world file (host/sample/exchange_sample.h).

#include <cstdio>
#include <cstring>
#include <string>

#include "host/sample/exchange_sample.h"
#include "host/sample/sample_job.h"

namespace {

// The caller picks the stream: main passes stdout when help was asked for and stderr when the
// command line is refused.
void PrintUsage(FILE* out) {
  std::fprintf(out,
               "usage: idxsample OUTDIR\n"
               "       idxsample --exchange OUTDIR\n"
               "Writes the sample file-system backup job into OUTDIR/job (stream.xml,\n"
               "jobcommit.xml and the action logs of its streams) and its request\n"
               "messages into OUTDIR/requests (browse.xml, aging.xml, liveupdate.xml,\n"
               "reconstruction.xml). With --exchange, writes the sample Exchange backup\n"
               "job into OUTDIR/job, the world file idxhost --world reads into\n"
               "OUTDIR/world.json and the documents Solr holds after the job, per\n"
               "mailbox and kind, into OUTDIR/expected.json; and the same of the sample\n"
               "journal backup job (a journal mailbox and its journal reports) into\n"
               "OUTDIR/journal. Files already there are replaced.\n");
}

}  // namespace

// Exit status is 0 for help or a finished write, 1 when a write fails and 2 for a bad command
// line.
int main(int argc, char** argv) {
  // Tested before the check for a leading dash, which would otherwise refuse "-h" with status 2.
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    PrintUsage(stdout);
    return 0;
  }
  const bool exchange = argc == 3 && std::strcmp(argv[1], "--exchange") == 0;
  // OUTDIR is the last argument in both forms. A lone "--exchange" has argc 2, so exchange stays
  // false and the dash test refuses it instead of writing to a directory of that name. A directory
  // that starts with a dash must be given as "./-name".
  if ((argc != 2 && !exchange) || argv[argc - 1][0] == '\0' || argv[argc - 1][0] == '-') {
    PrintUsage(stderr);
    return 2;
  }
  const std::string out = argv[argc - 1];
  CUrError err;
  if (exchange) {
    err = I2::Sample::WriteExchangeSamples(out);
  } else {
    // One default spec serves both calls, so the requests name the same database as the job.
    const I2::Sample::SampleJobSpec spec;
    err = I2::Sample::WriteSampleJob(out + "/job", spec);
    // Skipped after a failed job write, so err keeps that first error for the message below.
    if (!err.IsError()) err = I2::Sample::WriteSampleRequests(out + "/requests", spec);
  }
  if (err.IsError()) {
    std::fprintf(stderr, "idxsample: %s\n", err.AsString().c_str());
    return 1;
  }
  if (exchange) {
    std::printf("Exchange sample job written to %s/job, its world to %s/world.json, the journal\n"
                "sample job and its world to %s/journal\n",
                out.c_str(), out.c_str(), out.c_str());
  } else {
    std::printf("sample job written to %s/job, requests to %s/requests\n", out.c_str(),
                out.c_str());
  }
  return 0;
}
