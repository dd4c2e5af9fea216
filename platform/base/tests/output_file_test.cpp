#include "platform/base/output_file.h"

#include "platform/base/files.h"
#include "platform/base/tests/resident_size.h"
#include "platform/base/tests/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <vector>

namespace {

using platform::fs::OutputFile;

uint64_t sizeOnDisk(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? uint64_t(status.st_size) : 0;
}

TEST(OutputFileTest, BufferedBytesReachTheFileOnceTheOldestIsASecondOld)
{
    TempFolder folder;
    const std::string path = folder.path("growing.bin");
    int64_t nowMs = 5000;
    OutputFile file([&] { return nowMs; });
    ASSERT_TRUE(file.create(path, OutputFile::Creation::New));
    const std::vector<uint8_t> piece(1000, 0x5A);

    file.write(piece);
    nowMs += 999;
    file.write(piece);
    EXPECT_EQ(sizeOnDisk(path), 0u) << "younger than a second: still buffered";
    nowMs += 1;
    file.write(piece);
    EXPECT_EQ(sizeOnDisk(path), 2000u) << "the second-old bytes were handed over before the new ones";
    nowMs += 1000;
    file.write(piece);
    EXPECT_EQ(sizeOnDisk(path), 3000u);
    EXPECT_TRUE(platform::fs::isBeingWritten(path));
    EXPECT_TRUE(file.finish());
    EXPECT_EQ(sizeOnDisk(path), 4000u);
    EXPECT_FALSE(platform::fs::isBeingWritten(path));
}

TEST(OutputFileTest, CreatingNewLeavesAnExistingFileAlone)
{
    TempFolder folder;
    const std::string path = folder.path("taken.bin");
    writeFile(path, "kept");
    OutputFile file;
    EXPECT_FALSE(file.create(path, OutputFile::Creation::New));
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(readFile(path), "kept");
    EXPECT_TRUE(file.create(path, OutputFile::Creation::Replace));
    EXPECT_TRUE(file.finish());
    EXPECT_EQ(readFile(path), "");
}

// A recorder writes file after file through one OutputFile; a burst that filled the buffer (the
// pictures held at a connection's start) must not stay resident for the files that follow.
TEST(OutputFileTest, AFinishedFileGivesItsBufferBack)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps freed memory";
#endif
    constexpr size_t kMegabyte = 1 << 20;
    TempFolder folder;
    OutputFile file([] { return int64_t{0}; });
    returnFreedMemory();
    const size_t before = residentBytes();
    ASSERT_TRUE(file.create(folder.path("burst.bin")));
    for (int piece = 0; piece < 3; ++piece)
        file.write(std::vector<uint8_t>(kMegabyte, 0x5A));
    const size_t buffering = residentBytes();
    EXPECT_TRUE(file.finish());
    ASSERT_TRUE(file.create(folder.path("next.bin")));
    file.write(std::vector<uint8_t>(1000, 0x33));

    EXPECT_GT(buffering, before + 2 * kMegabyte);
    returnFreedMemory();
    EXPECT_LT(residentBytes(), before + kMegabyte);
    EXPECT_TRUE(file.finish());
    EXPECT_EQ(sizeOnDisk(folder.path("burst.bin")), 3 * kMegabyte);
}

// Cutting a file back to go on writing never makes it longer: bytes past what reached the file
// would read as zeros.
TEST(OutputFileTest, ResumingNeverMakesAFileLongerThanWhatReachedIt)
{
    TempFolder folder;
    const std::string path = folder.path("cut.bin");
    OutputFile file([] { return int64_t{0}; });
    ASSERT_TRUE(file.create(path));
    file.write(std::vector<uint8_t>(1000, 0x5A));
    ASSERT_TRUE(file.flush());
    file.write(std::vector<uint8_t>(500, 0x33));
    EXPECT_EQ(file.writtenSize(), 1000u);

    EXPECT_FALSE(file.resumeAt(1200)) << "200 of those bytes are still buffered";
    EXPECT_EQ(sizeOnDisk(path), 1000u);
    EXPECT_TRUE(file.resumeAt(800));
    EXPECT_EQ(sizeOnDisk(path), 800u);
    EXPECT_EQ(file.position(), 800u) << "what was buffered is dropped";
    file.write(std::vector<uint8_t>(10, 0x44));
    EXPECT_TRUE(file.finish());
    EXPECT_EQ(readFile(path), std::string(800, 0x5A) + std::string(10, 0x44));
}

} // namespace
