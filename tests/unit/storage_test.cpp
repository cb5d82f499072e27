/*
 * Checks the storage layer against real files: the byte layout of a sealed file, what reads give
 * for missing, odd or damaged files, how a failed write leaves the directory, and the lock that
 * writers hold. The fixture gives each test a fresh directory under /tmp and removes it
 * afterwards. Writes mostly go through locked_write, which takes the file's lock for one write,
 * while the lock tests hold a WriteLock themselves. The raw file helpers look at the disk without
 * the storage classes, so the two views can be compared. Where a test needs a process-wide limit,
 * another user or a killed lock holder, it works in a child process and judges it by its exit
 * status or by what it leaves behind.
 */
#include "ombrix/failure.h"
#include "ombrix/storage/encrypted_storage.h"
#include "ombrix/storage/local.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The code of the failure that `call` throws, or "none".
template <class Call>
std::string failure_code_of(Call call) {
  // Only a Failure is turned into a code. Any other exception passes through and fails the calling
  // test, so it cannot be mistaken for a refusal.
  try {
    call();
  } catch (const ombrix_core::Failure& failure) {
    return ombrix_core::failure_code(failure.kind());
  }
  return "none";
}

const std::string kStorageCode = ombrix_core::failure_code(ombrix_core::FailureKind::kStorage);

using ombrix_enc::EncryptedMessage;
using ombrix_enc::Key;
using ombrix_storage::EncryptedStorage;
using ombrix_storage::LocalStorage;
using ombrix_storage::WriteLock;

// Writes under the file's own lock, as every command does.
template <typename Storage, typename... Args>
void locked_write(const Storage& storage, Args&&... args) {
  // The lock is a temporary that lives until the end of the full expression, so it is held through
  // the whole write and released right after it, also when the write throws.
  storage.write(storage.lock(), std::forward<Args>(args)...);
}

// Plain texts go to a sealed file as the commands hand them over.
template <typename Text>
void locked_write(const EncryptedStorage& storage, Text&& text, const Key& key) {
  // Being more specialised, this overload is picked for a text with a const Key variable. A sealed
  // message with its salt string still goes through the general template above.
  storage.write(storage.lock(), ombrix_core::SecretString(std::string_view(text)), key);
}

// A whole key without the cost of a derivation.
std::string random_key_bytes() {
  // Two salts of 16 bytes each make 32 random bytes.
  return ombrix_enc::generate_key_salt() + ombrix_enc::generate_key_salt();
}

// Each call draws new key bytes and a new salt, so a second call serves as the wrong key in tests
// that expect a file not to open.
Key random_key() {
  return Key(random_key_bytes(),
             ombrix_enc::generate_key_salt());
}

// A file that cannot be opened gives an empty string, the same as an empty file, so tests that
// care about the difference also check the directory or the size.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Overwrites the file in place, with no lock, tag or temporary file, which is how tests plant
// damaged or foreign contents.
void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Names in `directory`, without "." and "..".
std::set<std::string> list_directory(const std::string& directory) {
  // A set makes the comparison independent of the order in which readdir returns names. A
  // directory that cannot be opened gives the same empty set as one with no entries.
  std::set<std::string> names;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    // Copied at once, because the next readdir may reuse the entry's memory.
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  closedir(dir);
  return names;
}

mode_t mode_of(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return 0;
  // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky. The
  // 0 returned above for a failed stat matches none of the modes the tests expect.
  return status.st_mode & 07777;
}

bool exists(const std::string& path) {
  struct stat status;
  // lstat does not follow links, so a dangling link still counts as existing.
  return lstat(path.c_str(), &status) == 0;
}

void remove_tree(const std::string& path) {
  // The type is taken with lstat so that a link is unlinked itself. Following it could lead the
  // removal out of the test's directory, for instance to the device one test links to.
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) return;
  if (S_ISDIR(status.st_mode)) {
    // A test that stopped early may have left the directory read-only. Its entries can be removed
    // only once the owner has write and search permission again.
    chmod(path.c_str(), 0700);
    for (const std::string& name : list_directory(path)) remove_tree(path + "/" + name);
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/ombrix-storage-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { remove_tree(dir_); }

  std::string dir_;
};

TEST_F(StorageTest, FileLayoutByteByByte) {
  const Key key = random_key();
  const std::string path = dir_ + "/work";
  const EncryptedStorage storage(path);
  for (size_t n : {0, 1, 100, 5000, 70000}) {
    const std::string content(n, 'c');
    locked_write(storage, content, key);
    const std::string file = read_file(path);
    // The 63 bytes around the text are 7 of tag, 16 of salt, 24 of nonce and 16 that sealing adds
    // to the ciphertext. A text of 100 bytes thus makes a file of 163.
    ASSERT_EQ(file.size(), n + 63) << n;
    EXPECT_EQ(file.substr(0, 7), "OXDB001");
    EXPECT_EQ(file.substr(7, 16), key.salt());

    // Reading without a key returns the message still sealed, so its parts can be compared with
    // the raw bytes of the file and then opened separately.
    const EncryptedMessage message = storage.read();
    EXPECT_EQ(file.substr(23, 24), message.nonce);
    EXPECT_EQ(file.substr(47), message.ciphertext);
    EXPECT_EQ(ombrix_enc::decrypt_message(message, key), content);

    EXPECT_EQ(storage.read_key_salt(), key.salt());
    EXPECT_EQ(storage.read(key), content);
    // A wrong key is not reported as a failure: the read gives an empty text.
    EXPECT_EQ(storage.read(random_key()), "");
    EXPECT_EQ(storage.storage.read_file_version(), "OXDB001");
  }
}

TEST_F(StorageTest, LocalReadsFromAnOffset) {
  const LocalStorage storage(dir_ + "/raw");
  EXPECT_EQ(storage.get_temp_path(), dir_ + "/raw.tmp");
  locked_write(storage, "0123456789");
  // Offsets count from the end of the 7-byte tag. Offset 10 is the end of this content, -7 reaches
  // back to the first byte of the file, and -8 would lie before it and reads as empty.
  EXPECT_EQ(storage.read(0), "0123456789");
  EXPECT_EQ(storage.read(4), "456789");
  EXPECT_EQ(storage.read(10), "");
  EXPECT_EQ(storage.read(1000), "");
  EXPECT_EQ(storage.read(-7), "OXDB0010123456789");
  EXPECT_EQ(storage.read(-8), "");
  // Larger than any single read chunk.
  std::string big(300000, '\0');
  // The pattern repeats every 251 bytes, which does not divide a power of two, so a chunk of such
  // a size that is lost, doubled or misplaced would show in the comparison.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i % 251);
  locked_write(storage, big);
  EXPECT_EQ(storage.read(0), big);
  EXPECT_EQ(storage.read(123457), big.substr(123457));
}

TEST_F(StorageTest, MissingFileReadsEmpty) {
  const EncryptedStorage storage(dir_ + "/missing");
  EXPECT_EQ(storage.read_key_salt(), "");
  EXPECT_TRUE(storage.read().is_empty());
  EXPECT_EQ(storage.read(random_key()), "");
  EXPECT_EQ(storage.storage.read_file_version(), "");
  EXPECT_EQ(storage.storage.read(0), "");
  // A directory at the path reads as no file too.
  EXPECT_EQ(EncryptedStorage(dir_).read_key_salt(), "");
  EXPECT_EQ(EncryptedStorage(dir_).read(random_key()), "");
}

TEST_F(StorageTest, DevicesAndFifosReadAsNoFile) {
  // A link to an endless device must not be read until memory runs out, and
  // a FIFO must not block the reader.
  const std::string device_link = dir_ + "/device";
  ASSERT_EQ(symlink("/dev/zero", device_link.c_str()), 0);
  const std::string fifo = dir_ + "/fifo";
  // Nothing ever opens this FIFO for writing, so a plain blocking open for reading would hang the
  // test here.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {device_link, fifo}) {
    const EncryptedStorage storage(path);
    EXPECT_EQ(storage.read_key_salt(), "") << path;
    EXPECT_TRUE(storage.read().is_empty()) << path;
    EXPECT_EQ(storage.storage.read(0), "") << path;
    EXPECT_EQ(storage.storage.read_file_version(), "") << path;
  }
}

TEST_F(StorageTest, TruncatedFilesNeverOpen) {
  const Key key = random_key();
  const std::string path = dir_ + "/db";
  const EncryptedStorage storage(path);
  locked_write(storage, "a document of some length", key);
  const std::string whole = read_file(path);
  // The text has 25 bytes, so the whole file has 88.
  ASSERT_EQ(whole.size(), 25u + 63u);

  // The lengths fall on and around the ends of the tag (7), the salt (23), the nonce (47) and the
  // smallest whole file (63). The last, 87, lacks a single byte.
  for (size_t length : {0, 3, 7, 10, 22, 23, 30, 46, 47, 50, 62, 63, 70, 87}) {
    write_file(path, whole.substr(0, length));
    // The salt comes back as far as the file reaches: a length of 10 leaves 3 bytes of it, and
    // from 23 on all 16 are there.
    const size_t salt_length = length > 7 ? std::min<size_t>(length - 7, 16) : 0;
    EXPECT_EQ(storage.read_key_salt(), whole.substr(7, salt_length)) << length;
    const EncryptedMessage message = storage.read();
    // The sealed part is also returned as far as it goes. At length 30 it is 7 bytes, less than a
    // nonce, and opening it gives an empty text without a failure.
    const std::string sealed = length > 23 ? whole.substr(23, length - 23) : "";
    EXPECT_EQ(ombrix_enc::message_to_string(message), sealed) << length;
    EXPECT_EQ(storage.read(key), "") << length;
  }
  write_file(path, whole);
  EXPECT_EQ(storage.read(key), "a document of some length");
}

TEST_F(StorageTest, ExactlyTheEmptySealedDocument) {
  const Key key = random_key();
  const EncryptedStorage storage(dir_ + "/empty");
  locked_write(storage, "", key);
  // An empty document and a file that does not open both read as an empty text, so the sizes here
  // are what prove that a sealed document was really written.
  EXPECT_EQ(read_file(dir_ + "/empty").size(), 63u);
  EXPECT_EQ(storage.read(key), "");
  EXPECT_EQ(storage.read().ciphertext.size(), 16u);
}

TEST_F(StorageTest, WrongTagIsStillReadAndOpened) {
  const Key key = random_key();
  const std::string path = dir_ + "/db";
  const EncryptedStorage storage(path);
  locked_write(storage, "content", key);
  std::string file = read_file(path);
  // The replacement is as long as the tag, so the salt and the message keep their offsets. The
  // other tag is reported as it stands and does not stop the file from being opened.
  file.replace(0, 7, "XXXX999");
  write_file(path, file);
  EXPECT_EQ(storage.storage.read_file_version(), "XXXX999");
  EXPECT_EQ(storage.read_key_salt(), key.salt());
  EXPECT_EQ(storage.read(key), "content");
}

TEST_F(StorageTest, RewritingKeepsTheSaltAndChangesTheNonce) {
  const Key key = random_key();
  const EncryptedStorage storage(dir_ + "/db");
  locked_write(storage, "same", key);
  const std::string first = read_file(dir_ + "/db");
  locked_write(storage, "same", key);
  const std::string second = read_file(dir_ + "/db");
  // The salt belongs to the key and has to stay, or the key could not be derived again from the
  // file. The nonce is drawn anew for each write, even when text and key are the same.
  EXPECT_EQ(first.substr(7, 16), second.substr(7, 16));
  EXPECT_NE(first.substr(23, 24), second.substr(23, 24));
  EXPECT_EQ(storage.read(key), "same");
}

TEST_F(StorageTest, StoresAForeignMessageUnderItsSalt) {
  const Key key = random_key();
  const EncryptedMessage message = ombrix_enc::encrypt_message("remote", key);
  const EncryptedStorage storage(dir_ + "/remote");
  // The message is already sealed, so the write needs only the salt and stores both unchanged. The
  // file then opens with the key that sealed the message elsewhere.
  locked_write(storage, message, key.salt());
  EXPECT_EQ(read_file(dir_ + "/remote"),
            "OXDB001" + key.salt() + ombrix_enc::message_to_string(message));
  EXPECT_EQ(storage.read(key), "remote");
}

TEST_F(StorageTest, SaltOfAnotherLengthIsRefusedWithNothingWritten) {
  const std::string bytes = random_key_bytes();
  const Key key(bytes, ombrix_enc::generate_key_salt());
  const std::string path = dir_ + "/db";
  const EncryptedStorage storage(path);
  const EncryptedMessage message = ombrix_enc::encrypt_message("text", key);
  // Lengths of none, one too few and one too many. A salt that is not 16 bytes long would shift
  // the nonce and the ciphertext away from the fixed offsets at which they are read.
  for (size_t length : {0, 15, 17}) {
    const std::string salt(length, 's');
    EXPECT_EQ(failure_code_of([&] { locked_write(storage, message, salt); }), kStorageCode)
        << length;
    EXPECT_EQ(failure_code_of([&] { locked_write(storage, "text", Key(bytes, salt)); }),
              kStorageCode)
        << length;
    EXPECT_FALSE(exists(path));
  }
  // The same refusals over an existing file: it must keep its old bytes, and no temporary file may
  // be left beside it.
  locked_write(storage, "old", key);
  const std::string old_file = read_file(path);
  EXPECT_EQ(failure_code_of([&] { locked_write(storage, message, std::string(15, 's')); }),
            kStorageCode);
  EXPECT_EQ(
      failure_code_of([&] { locked_write(storage, "new", Key(bytes, std::string(17, 's'))); }),
      kStorageCode);
  EXPECT_EQ(read_file(path), old_file);
  EXPECT_EQ(list_directory(dir_), std::set<std::string>{"db"});
}

TEST_F(StorageTest, CreatesMissingDirectoriesPrivately) {
  const mode_t old_umask = umask(0);  // modes must not depend on the umask
  const std::string existing = dir_ + "/shared";
  ASSERT_EQ(mkdir(existing.c_str(), 0755), 0);
  const std::string path = existing + "/data/app/sub/db";
  locked_write(EncryptedStorage(path), "content", random_key());
  umask(old_umask);

  // The directory that was already there keeps its mode. Only those made for this write are 0700,
  // and with the umask at 0 these are the modes the storage itself asked for.
  EXPECT_EQ(mode_of(existing), 0755u);
  EXPECT_EQ(mode_of(existing + "/data"), 0700u);
  EXPECT_EQ(mode_of(existing + "/data/app"), 0700u);
  EXPECT_EQ(mode_of(existing + "/data/app/sub"), 0700u);
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(list_directory(existing + "/data/app/sub"), std::set<std::string>{"db"});
}

TEST_F(StorageTest, ReplacedFileIsPrivateEvenIfTheOldOneWasNot) {
  const std::string path = dir_ + "/db";
  write_file(path, "old");
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  locked_write(LocalStorage(path), "new");
  // The new file takes the old one's place by a rename, so the wider mode 0644 of the old file
  // does not carry over.
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(read_file(path), "OXDB001new");
}

TEST_F(StorageTest, RegularFileWhereADirectoryMustGo) {
  const std::string blocker = dir_ + "/blocker";
  write_file(blocker, "not a directory");
  // Here a directory would have to be made below the regular file, while in the next case the file
  // itself stands where the directory should be. Both are storage failures and leave the file as
  // it was.
  EXPECT_EQ(failure_code_of([&] { locked_write(LocalStorage(blocker + "/sub/db"), "x"); }),
            kStorageCode);
  EXPECT_EQ(failure_code_of([&] { locked_write(LocalStorage(blocker + "/db"), "x"); }),
            kStorageCode);
  EXPECT_EQ(read_file(blocker), "not a directory");
  EXPECT_EQ(list_directory(dir_), std::set<std::string>{"blocker"});
}

TEST_F(StorageTest, FailedRenameRemovesTheTemporaryFile) {
  // A non-empty directory at the path: the temporary file is written, then
  // the rename fails.
  const std::string path = dir_ + "/db";
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  write_file(path + "/inside", "kept");
  try {
    locked_write(LocalStorage(path), "x");
    ADD_FAILURE() << "write succeeded";
  } catch (const ombrix_core::Failure& error) {
    EXPECT_EQ(error.kind(), ombrix_core::FailureKind::kStorage);
    EXPECT_NE(std::string(error.what()).find("Could not replace the database file"),
              std::string::npos)
        << error.what();
  }
  // The temporary file would lie in this directory next to db, so a listing with db alone shows
  // that it was removed after the failure.
  EXPECT_EQ(list_directory(dir_), std::set<std::string>{"db"});
  EXPECT_EQ(read_file(path + "/inside"), "kept");
}

TEST_F(StorageTest, FailedWriteKeepsTheOldFile) {
  // A file size limit makes the write itself fail half way, even for root.
  const Key key = random_key();
  const std::string path = dir_ + "/db";
  locked_write(EncryptedStorage(path), "old content", key);
  const std::string old_file = read_file(path);

  // The size limit and the signal setting apply to a whole process, so they are set in a child and
  // the other tests are not affected.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default, passing the limit kills the process with SIGXFSZ. With the signal ignored, the
    // write call fails with EFBIG instead, and the storage can report it.
    signal(SIGXFSZ, SIG_IGN);
    // The limit of 1000 bytes lies well below the 5063 bytes of the sealed new text.
    struct rlimit limit = {1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
    // The exit code tells the parent what happened: 0 for the expected failure, 1 for a write that
    // succeeded, 2 for a Failure of another kind or wording, 3 for any other exception.
    int code = 1;
    try {
      locked_write(EncryptedStorage(path), std::string(5000, 'n'), key);
    } catch (const ombrix_core::Failure& error) {
      code = error.kind() == ombrix_core::FailureKind::kStorage &&
                     std::string(error.what()) == "Could not write the database file: File too large"
                 ? 0
                 : 2;
    } catch (...) {
      code = 3;
    }
    // _exit ends the child at once, so it does not go on to run the remaining tests or the
    // parent's exit handlers.
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file(path), old_file);
  EXPECT_EQ(EncryptedStorage(path).read(key), "old content");
  EXPECT_EQ(list_directory(dir_), std::set<std::string>{"db"});
}

TEST_F(StorageTest, ReadOnlyDirectoryKeepsTheOldFile) {
  const Key key = random_key();
  const std::string path = dir_ + "/db";
  locked_write(EncryptedStorage(path), "old content", key);
  const std::string old_file = read_file(path);
  const auto write_fails_as_storage = [&] {
    return failure_code_of([&] { locked_write(EncryptedStorage(path), "new content", key); }) ==
           kStorageCode;
  };
  if (geteuid() != 0) {
    // Without write permission on the directory, no temporary file can be made in it, although the
    // database file itself is writable.
    ASSERT_EQ(chmod(dir_.c_str(), 0500), 0);
    EXPECT_TRUE(write_fails_as_storage());
  } else {
    // Root writes into read-only directories: the write is made by a child
    // that runs as nobody, in this test's own directory, given to nobody.
    constexpr uid_t kNobody = 65534;
    // Mode 0500 lets only the owner in, so nobody has to own the directory. Otherwise the child
    // would fail for lack of access and not for lack of write permission.
    ASSERT_EQ(chown(dir_.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chmod(dir_.c_str(), 0500), 0);
    // The statement runs in a child, so the test process stays root. The group is changed first,
    // since after setuid the process may no longer do so. Exit code 2 means that the switch of
    // user failed, 1 that the write did not fail as expected.
    EXPECT_EXIT(
        {
          if (setgid(kNobody) != 0 || setuid(kNobody) != 0 || geteuid() != kNobody) _exit(2);
          _exit(write_fails_as_storage() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    ASSERT_EQ(chown(dir_.c_str(), 0, 0), 0);
  }
  ASSERT_EQ(chmod(dir_.c_str(), 0700), 0);
  EXPECT_EQ(read_file(path), old_file);
  EXPECT_EQ(list_directory(dir_), std::set<std::string>{"db"});
}

// ------------------------------------------------------------ the write lock

TEST_F(StorageTest, LockExcludesAnotherThreadUntilReleased) {
  // Each lock() opens its own descriptor, so two threads of one process
  // exclude each other as two processes do.
  const LocalStorage storage(dir_ + "/db");
  std::atomic<bool> released{false};
  std::atomic<bool> second_saw_release{false};
  std::thread second;
  {
    WriteLock first = storage.lock();
    // The thread starts while the first lock is held, so its own lock call has to wait.
    second = std::thread([&] {
      WriteLock lock = storage.lock();
      second_saw_release = released.load();
    });
    // Gives the second thread time to reach its lock call. The flag is set before the lock is
    // dropped at the end of the block, so a thread that really waited must see it as true.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    released = true;
  }
  // Joined only after the block has released the first lock. Inside the block, the join would wait
  // for a thread that waits for this lock.
  second.join();
  EXPECT_TRUE(second_saw_release);
}

TEST_F(StorageTest, LockIsHeldOnTheDirectoryAndFreedWhenItsHolderIsKilled) {
  const std::string path = dir_ + "/sub/db";
  // The pipe tells the parent when the child has the lock, so the check below does not depend on
  // timing.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The directory sub does not exist yet. Taking the lock makes it, and this is why the parent
    // can open it afterwards.
    WriteLock lock = LocalStorage(path).lock();
    (void)!::write(ready[1], "1", 1);
    // The child keeps the lock until it is killed and does not release it by itself.
    pause();
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);

  // Another descriptor of the directory cannot take it while the child holds it.
  const int fd = open((dir_ + "/sub").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  // LOCK_NB makes flock return with EWOULDBLOCK where it would otherwise wait for the child.
  EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(errno, EWOULDBLOCK);
  close(fd);

  // SIGKILL lets no destructor run, so the lock can be freed only by the kernel closing the
  // child's descriptors.
  ASSERT_EQ(kill(child, SIGKILL), 0);
  int status = 0;
  // Waiting first makes sure that the child is gone, so the time measured below is that of the
  // lock and the write alone.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  const auto start = std::chrono::steady_clock::now();
  locked_write(LocalStorage(path), "after the kill");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(read_file(path), "OXDB001after the kill");
  close(ready[0]);
  close(ready[1]);
}

TEST_F(StorageTest, FailedCreateRemovesTheDirectoriesItMade) {
  ASSERT_EQ(mkdir((dir_ + "/kept").c_str(), 0700), 0);
  // A file name too long for the file system: the directories are made, the
  // temporary file is not.
  EXPECT_EQ(failure_code_of([&] {
              locked_write(LocalStorage(dir_ + "/kept/a/b/" + std::string(300, 'x')), "x");
            }),
            kStorageCode);
  // Too deep for a path: the lock fails at some depth while making them.
  std::string deep = dir_ + "/kept/";
  // 2100 levels of two characters make 4200, more than the 4096 bytes that Linux allows for a
  // path.
  for (int i = 0; i < 2100; ++i) deep += "d/";
  EXPECT_EQ(failure_code_of([&] { LocalStorage(deep + "db").lock(); }), kStorageCode);
  // A lock dropped without a write leaves nothing either.
  { WriteLock unused = LocalStorage(dir_ + "/kept/c/d/db").lock(); }

  // The directories made on the way are removed again, while kept, which was there before, has to
  // stay even though it is empty.
  EXPECT_EQ(list_directory(dir_), std::set<std::string>{"kept"});
  EXPECT_EQ(list_directory(dir_ + "/kept"), std::set<std::string>{});
}

TEST_F(StorageTest, WriteUnderAnotherFilesLockIsRefused) {
  const LocalStorage one(dir_ + "/one/db");
  const LocalStorage other(dir_ + "/other/db");
  locked_write(other, "other");
  {
    // The lock is on the directory one, so it does not cover a file in the directory other. That
    // is a mistake of the caller and is reported as kInternal, not as a storage failure.
    WriteLock lock = one.lock();
    try {
      other.write(lock, "x");
      ADD_FAILURE() << "written under another file's lock";
    } catch (const ombrix_core::Failure& failure) {
      EXPECT_EQ(failure.kind(), ombrix_core::FailureKind::kInternal);
    }
  }
  EXPECT_EQ(read_file(dir_ + "/other/db"), "OXDB001other");
  // The same directory is the same lock: a sibling file may be written.
  locked_write(one, "one");
  const LocalStorage sibling(dir_ + "/other/sibling");
  WriteLock other_lock = other.lock();
  sibling.write(other_lock, "sibling");
  EXPECT_EQ(read_file(dir_ + "/other/sibling"), "OXDB001sibling");
}

// Content number `round` of writer `writer`: recognisable and checkable whole.
std::string writer_content(char writer, int round) {
  // Writer A in round 7 gives "A7:" and 20000 + 2 * 3000 = 26000 letters A. The changing length
  // would expose the tail of a longer text left behind a shorter one.
  return std::string(1, writer) + std::to_string(round) + ":" +
         std::string(20000 + (round % 5) * 3000, writer);
}

// Reads the writer and the round from the head, builds the full text again and compares all of it,
// so a cut or mixed text is not accepted. Neither is an empty one, which is what a read returns
// when the file does not open.
bool is_written_content(std::string_view text) {
  if (text == "initial") return true;
  if (text.size() < 3 || (text[0] != 'A' && text[0] != 'B')) return false;
  const size_t colon = text.find(':');
  if (colon == std::string::npos || colon < 2) return false;
  const int round = std::stoi(std::string(text.substr(1, colon - 1)));
  return text == writer_content(text[0], round);
}

TEST_F(StorageTest, ConcurrentWritersNeverMixFiles) {
  const Key key = random_key();
  const std::string path = dir_ + "/shared";
  locked_write(EncryptedStorage(path), "initial", key);

  std::vector<pid_t> children;
  for (char writer : {'A', 'B'}) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Each writer stops after 1.5 seconds or 5000 rounds, whichever comes first, so the test
      // ends on slow and fast machines alike.
      const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
      int code = 0;
      for (int round = 0; round < 5000 && std::chrono::steady_clock::now() < end; ++round) {
        try {
          locked_write(EncryptedStorage(path), writer_content(writer, round), key);
        } catch (...) {
          code = 1;
          break;
        }
      }
      _exit(code);
    }
    children.push_back(child);
  }

  int samples = 0;
  int bad_samples = 0;
  std::string first_bad;
  // A status of -1 marks a child that has not been waited for yet.
  std::vector<int> statuses(children.size(), -1);
  size_t running = children.size();
  while (running > 0 && samples < 100000) {
    // The reader takes no lock. It relies on the rename, which lets it see either the old file or
    // the new one as a whole.
    const ombrix_core::SecretString text = EncryptedStorage(path).read(key);
    ++samples;
    // Only the start of the first bad text is kept for the message, as the texts are over 20000
    // bytes long.
    if (!is_written_content(text) && bad_samples++ == 0) first_bad = std::string(text.substr(0, 40));
    running = 0;
    for (size_t i = 0; i < children.size(); ++i) {
      // With WNOHANG, waitpid returns 0 while the child still runs, and the child is counted
      // again. Once it has ended, its status is stored and it is not waited for a second time.
      if (statuses[i] == -1 && waitpid(children[i], &statuses[i], WNOHANG) == 0) {
        statuses[i] = -1;
        ++running;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (size_t i = 0; i < children.size(); ++i) {
    // Needed when the loop ended at the sample limit with a writer still running.
    if (statuses[i] == -1) ASSERT_EQ(waitpid(children[i], &statuses[i], 0), children[i]);
    EXPECT_TRUE(WIFEXITED(statuses[i]) && WEXITSTATUS(statuses[i]) == 0) << "writer " << i;
  }
  // Guards against a run in which the writers ended before the reader had looked often enough to
  // prove anything.
  EXPECT_GT(samples, 10);
  EXPECT_EQ(bad_samples, 0) << "first bad sample starts with: " << first_bad;

  const ombrix_core::SecretString final_text = EncryptedStorage(path).read(key);
  EXPECT_TRUE(is_written_content(final_text));
  // Shows that at least one write took effect, since the loop above also accepts the initial text.
  EXPECT_NE(final_text, "initial");
  EXPECT_EQ(list_directory(dir_), std::set<std::string>{"shared"});
}

}  // namespace
