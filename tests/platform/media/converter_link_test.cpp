// The converter link's frames and the task record's path fields.
#include "platform/media/task_item.h"
#include "platform/media/task_link.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace velmora::media;

TEST(TaskRecord, FieldsAtTheirOffsetsAndPathsWithinTheirFields) {
    TaskItem task;
    InitTaskItem(&task);
    task.encodeParam.audio.nSampleRate = 44100;
    task.dLength = 8.5;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&task);
    std::int32_t rate = 0;
    // The record is read through fixed byte offsets, so any change to the field layout breaks
    // these checks.
    std::memcpy(&rate, bytes + 4320 + 64 + 4, 4);
    EXPECT_EQ(rate, 44100);
    double length = 0;
    std::memcpy(&length, bytes + 4308, 8);
    EXPECT_EQ(length, 8.5);

    // A 514-unit path fits the output field, but a 513-unit path does not fit the source field. A
    // rejected path leaves that field empty.
    EXPECT_TRUE(setTaskPath(task.szOutputPath, kTaskOutputPathUnits, std::string(514, 'o')));
    EXPECT_FALSE(setTaskPath(task.szSourcePath, kTaskSourcePathUnits, std::string(513, 's')));
    EXPECT_EQ(task.szSourcePath[0], 0u);
    // Non-ASCII text survives the round trip through the path field.
    EXPECT_TRUE(setTaskPath(task.szSourcePath, kTaskSourcePathUnits, "/tmp/été.avi"));
    EXPECT_EQ(taskPath(task.szSourcePath, kTaskSourcePathUnits), "/tmp/été.avi");
    // With every unit filled there is no terminator, and taskPath reports that as no value.
    std::fill(std::begin(task.szSourcePath), std::end(task.szSourcePath), U'x');
    EXPECT_FALSE(taskPath(task.szSourcePath, kTaskSourcePathUnits)); // no terminator
}

TEST(LinkFrames, SplitOversizedAndTruncated) {
    FrameReader reader;
    const auto hello = helloPayload(7, "Conv01-1");
    const auto bytes = encodeFrame(FrameType::Hello, hello.data(), hello.size());
    // Fed one byte at a time, the reader yields nothing until the last byte of the frame has
    // arrived.
    for (std::uint8_t b : bytes) {
        EXPECT_FALSE(reader.next());
        reader.append(&b, 1);
    }
    auto frame = reader.next();
    ASSERT_TRUE(frame);
    std::int32_t job = 0;
    std::string name;
    ASSERT_TRUE(parseHello(*frame, &job, &name));
    EXPECT_EQ(job, 7);
    EXPECT_EQ(name, "Conv01-1");
    EXPECT_FALSE(reader.partial());

    // Truncated: the header promises more than ever arrives.
    reader.append(bytes.data(), bytes.size() - 1);
    EXPECT_FALSE(reader.next());
    EXPECT_TRUE(reader.partial());

    FrameReader oversized;
    const std::uint8_t header[8] = {2, 0, 0, 0, 0x55, 0x19, 0, 0}; // 6485 bytes
    oversized.append(header, sizeof header);
    // The reader marks the stream bad from the 8-byte header alone, without waiting for any
    // payload.
    EXPECT_FALSE(oversized.next());
    EXPECT_TRUE(oversized.bad());
    FrameReader unknown;
    const std::uint8_t odd[8] = {42, 0, 0, 0, 0, 0, 0, 0};
    unknown.append(odd, sizeof odd);
    EXPECT_FALSE(unknown.next());
    EXPECT_TRUE(unknown.bad());
    // sendFrame returns false for a payload one byte over kMaxFramePayload, even with an invalid
    // descriptor and null data.
    EXPECT_FALSE(sendFrame(-1, FrameType::Task, nullptr, kMaxFramePayload + 1, 10));
}
