// One output file of a run, written so that a failure never leaves it empty,
// partial or lying.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace host {

// Opening a FIFO waits for a reader: one that has none is refused instead
// (-1, errno ENXIO), and one that has is written as any file, waiting when
// it is full.
int OpenFifoToWrite(const std::string& path);

// How an output reaches its file.
enum class Delivery {
  // Into a temporary file beside it, renamed over it once all is written: a
  // failure leaves the old file as it was, and no empty or partial one.
  WhenFinished,
  // Into the file itself as the run goes, for a log that is followed as it
  // grows and that keeps what it logged when the run is killed.
  AsItGoes,
};

// Why an output cannot be opened: words for a message, and whether the path
// is at fault or only what is there now (a closed standard output, a FIFO no
// one reads), which is a write that fails.
struct OpenFailure {
  enum class Cause { BadPath, CannotWrite };
  std::string message;
  Cause cause;
};

class OutputFile {
 public:
  // Opens the output an option names ("-": standard output); nothing the user
  // has is changed yet. A special file (a device, a FIFO, /dev/stdout) is
  // written directly; a FIFO only when someone reads it.
  static std::variant<OutputFile, OpenFailure> Open(std::string_view option,
                                                    const std::string& path, Delivery delivery);
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) = delete;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // An unfinished temporary file is removed, and so is a file Open created
  // for a log that never began.
  ~OutputFile();

  // AsItGoes: empties the file to begin writing it.
  void Begin();
  // Writes all the bytes, in one write where the system takes them whole.
  // After a failure nothing more is written, and a log is cut back to its
  // last whole write.
  bool Write(std::string_view bytes);
  // Whether bytes already written can be written again: a regular file, not
  // one opened to append, never a pipe or a device.
  bool CanRewrite();
  // Writes over bytes already written, `offset` from the first byte this
  // file wrote; a failure fails the file.
  bool Rewrite(off_t offset, std::string_view bytes);
  // Puts the file in place; false when not all of it could be written.
  bool Finish();

  bool Failed() const { return error_ != 0; }
  // "cannot write --report 'x': No space left on device"
  std::string Failure() const;
  // Marks the file failed for a reason of the caller's (errno value).
  void Fail(int error);

 private:
  enum class Kind { StandardOutput, Direct, Temporary, InPlace };
  OutputFile(Kind kind, std::string_view option, std::string path);
  void Close();
  void RemoveTemporary();
  int NameTemporary();
  void PutInPlace();

  Kind kind_;
  std::string option_;
  std::string path_;    // as the user gave it, for messages
  std::string target_;  // Temporary, InPlace: the file to write, links followed
  std::string temp_;    // Temporary: the name of the file written, once it has one
  int slot_ = -1;       // Temporary: where a signal handler finds it
  int fd_ = -1;
  // Temporary: made without a name (O_TMPFILE), so that not even SIGKILL
  // leaves it behind; named only in Finish, just before it is renamed.
  bool unnamed_ = false;
  bool created_ = false;  // InPlace: Open made the file
  bool begun_ = false;
  bool finished_ = false;
  off_t written_ = 0;
  // Where the file's first byte went in what fd_ writes: a standard output
  // redirected to a file may begin past what others wrote there.
  std::optional<off_t> rewrite_base_;
  bool rewrite_checked_ = false;
  int error_ = 0;
};

}  // namespace host
