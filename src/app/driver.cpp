// The program's entry point over the system layer: the start-up order, the
// walk, and the end of the run.
#include <cstring>

#include "app/command_line.h"
#include "app/run.h"
#include "app/self_locate.h"
#include "app/stored_texts.h"
#include "archive/walk.h"

namespace dunar {

// The message record gets the system and channel before anything can print or end the run, since
// every exit goes through it.
void runProgram(Run& run, Services& sys, int argc, char** args) {
  run.sys = &sys;
  run.msg.sys = &sys;
  run.msg.channel = kStdOut;
  run.msg.programPath = run.programPath;

  std::uint8_t mode = 0;
  // If the query fails, the saved mode stays 0, and that is what every end of the run writes back.
  if (sys.printerMode(&mode)) run.msg.savedPrinterMode = mode;
  sys.installBreakHandler(run.msg.savedPrinterMode);

  int next = 0;
  // The quiet switch counts only as the very first argument. It is used up even when the null
  // device cannot be opened, in which case text stays on standard output.
  if (next < argc && isQuietSwitch(args[next])) {
    Handle nul = sys.openNullDevice(NullUse::QuietChannel);
    if (nul != kNoHandle) run.msg.channel = nul;
    ++next;
  }
  printStoredText(run.msg, StoredText::Startup);

  // locateProgramFile returns only a usable handle; slashes are converted afterwards because the
  // PATH search builds its paths with backslashes.
  Handle file = locateProgramFile(run);
  toForwardSlashes(run.programPath);
  initReader(run.reader, &sys, &run.msg, file);

  const char switchChar = sys.switchCharacter();
  if (next < argc && (args[next][0] == '-' || args[next][0] == switchChar)) parseOptionArgument(run, args[next++]);

  initOutputBuffer(run.out, &run.msg);
  initLzwDecoder(run.lzw);
  run.opts.targetPrefix[0] = '\0';
  classifyNames(run, argc - next, args + next);
  sys.targetPrefixTyped(run.opts.targetPrefix);

  // The seek's result is ignored, so fileSize stays 0 if the seek fails.
  std::uint32_t fileSize = 0;
  (void)sys.seek(file, 0, SeekFrom::End, &fileSize);
  walkArchive(run, run.programPath, fileSize);

  // With nothing selected the run fails with status 1; otherwise it ends with 0, or with 1 once
  // any entry failed.
  if (!run.walk.entrySelected) fatalMessage(run.msg, "No file(s) found.", kStatusFailed);
  exitRun(run.msg, run.msg.finalStatus);
}

}  // namespace dunar
