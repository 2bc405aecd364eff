/*
 * Checks how an AudioSystem starts, pauses, seeks, stops and releases AudioFile objects. Two
 * records are compared: the sound entry a file keeps under the system's id, and the system's
 * channels map, keyed by the file's id. The fixture renders its sine files once, and time moves
 * only as a test calls Update, so positions can be held to narrow windows in milliseconds. The
 * last test covers path splitting alone.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

#include "AudioFile.hpp"
#include "AudioFixtures.hpp"
#include "AudioSystem.hpp"
#include "AudioTestSupport.hpp"

namespace {

using Murmurgraph::AudioFile;

class AudioFileTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        coretest::UseNonRealTimeOutput();
        song = fixtures::MakeSine("song.wav", 440.0, 1.0);
        shortSong = fixtures::MakeSine("short.ogg", 440.0, 0.1);
    }
    void Run(int blocks) {
        for (int i = 0; i < blocks; ++i) audio.Update();
    }
    // Mixes until the file's channel has played out; false if it never does.
    bool PlayOut(AudioFile& file) {
        // The cap of 2000 updates turns a channel that never ends into a failed check instead of a
        // hang.
        for (int i = 0; i < 2000 && audio.IsPlaying(&file); ++i) audio.Update();
        return !audio.IsPlaying(&file);
    }
    // at() throws when the file has no recorded channel, where operator[] would add an empty entry
    // and upset later size checks.
    FMOD::Channel* ChannelOf(AudioFile& file) { return audio.channels.at(file.id); }

    static std::string song, shortSong;
    // Built anew for each test, so channels starts empty, while the file ids go on counting from
    // test to test.
    AudioSystem audio{8, 0.8f};
};
std::string AudioFileTest::song, AudioFileTest::shortSong;

TEST_F(AudioFileTest, IdsCountUpAndOnlyIdentityMakesEqual) {
    AudioFile a(song), b(song);
    EXPECT_EQ(b.id, a.id + 1);
    EXPECT_FALSE(a == b);
    EXPECT_EQ(a.path, song);
    EXPECT_TRUE(a.sounds.empty());
    // The first lookup under a system's id adds an empty entry: sounds goes from no entries to
    // one.
    Murmurgraph::SoundEntry& entry = a.GetSoundEntry(audio.id);
    EXPECT_EQ(entry.sound, nullptr);
    EXPECT_FALSE(entry.hasChannel);
    EXPECT_EQ(a.sounds.size(), 1u);
}

TEST_F(AudioFileTest, StartedPausedThenResumedAndPlaying) {
    AudioFile file(song);
    ASSERT_TRUE(audio.PreloadFile(&file));
    audio.Play(&file, false);
    EXPECT_TRUE(file.GetSoundEntry(audio.id).hasChannel);
    EXPECT_TRUE(audio.IsPlaying(&file));
    EXPECT_TRUE(audio.IsPaused(&file));
    Run(10);
    EXPECT_EQ(audio.GetPosition(&file), 0u);

    audio.SetPaused(&file, false);
    EXPECT_FALSE(audio.IsPaused(&file));
    Run(10);
    // Ten blocks of 1024 frames at 48000 Hz last about 213 ms, well inside the window.
    const unsigned played = audio.GetPosition(&file);
    EXPECT_GT(played, 100u);
    EXPECT_LT(played, 300u);

    FMOD::Channel* channel = ChannelOf(file);
    // Resuming what already runs must keep the channel; a new one would restart the song.
    audio.SetPaused(&file, false);
    EXPECT_EQ(ChannelOf(file), channel);
    EXPECT_FALSE(audio.IsPaused(&file));
}

TEST_F(AudioFileTest, PausingAFileWithoutChannelMakesAPausedOneOnce) {
    AudioFile file(song);
    ASSERT_TRUE(audio.PreloadFile(&file));
    // With no channel yet, pausing starts one that is held at 0; the second call below must find
    // it and not start another.
    audio.SetPaused(&file, true);
    ASSERT_TRUE(file.GetSoundEntry(audio.id).hasChannel);
    FMOD::Channel* channel = ChannelOf(file);
    EXPECT_TRUE(audio.IsPaused(&file));

    audio.SetPaused(&file, true);
    EXPECT_EQ(ChannelOf(file), channel);
    EXPECT_TRUE(audio.IsPaused(&file));
    Run(5);
    EXPECT_EQ(audio.GetPosition(&file), 0u);
}

TEST_F(AudioFileTest, PlayingAgainRecordsOnlyTheNewChannel) {
    AudioFile file(song);
    audio.Play(&file, true);
    Run(20);
    FMOD::Channel* first = ChannelOf(file);
    audio.Play(&file, true);
    FMOD::Channel* second = ChannelOf(file);
    EXPECT_NE(second, first);
    EXPECT_EQ(audio.channels.size(), 1u);
    // The first channel has run for 20 blocks, so a position below 30 ms can come only from the
    // new one.
    EXPECT_LT(audio.GetPosition(&file), 30u);
}

TEST_F(AudioFileTest, SeekingIsBoundedByTheLength) {
    AudioFile file(song);
    // Left paused, so the position read back is the one just set.
    audio.Play(&file, false);
    const unsigned length = audio.GetLength(&file);
    ASSERT_NEAR(length, 1000u, 5u);
    struct Case {
        unsigned asked, expected;
    };
    // With a length of 1000, asking for 999 gives 999, and asking for 1000 or 6000 also gives 999,
    // the last valid millisecond.
    const Case cases[] = {{0, 0},
                          {500, 500},
                          {length - 1, length - 1},
                          {length, length - 1},
                          {length + 5000, length - 1},
                          {UINT_MAX, length - 1}};
    for (const Case& c : cases) {
        audio.SetPosition(&file, c.asked);
        EXPECT_EQ(audio.GetPosition(&file), c.expected) << c.asked;
    }
}

TEST_F(AudioFileTest, AFileThatDoesNotOpenIsLeftAloneAndTriedAgain) {
    // Nothing exists at this path yet, so opening fails until the rename below.
    const std::string path = fixtures::FreshDir() + "/later.wav";
    AudioFile file(path);
    EXPECT_FALSE(audio.PreloadFile(&file));
    // With no sound, none of these calls may start a channel or throw; the entry and the channels
    // map stay empty.
    audio.Play(&file, true);
    audio.SetPaused(&file, false);
    audio.SetPaused(&file, true);
    audio.SetPosition(&file, 100);
    audio.Stop(&file);
    EXPECT_EQ(file.GetSoundEntry(audio.id).sound, nullptr);
    EXPECT_FALSE(file.GetSoundEntry(audio.id).hasChannel);
    EXPECT_TRUE(audio.channels.empty());
    EXPECT_EQ(audio.GetPosition(&file), 0u);
    EXPECT_EQ(audio.GetLength(&file), 0u);
    EXPECT_FALSE(audio.IsPlaying(&file));
    EXPECT_FALSE(audio.IsPaused(&file));

    AudioFile* created = audio.CreateAudioFile(path);
    EXPECT_EQ(created->path, path);
    EXPECT_EQ(created->GetSoundEntry(audio.id).sound, nullptr);
    delete created;

    ASSERT_EQ(std::rename(fixtures::MakeSine("made.wav", 440.0, 0.5).c_str(), path.c_str()), 0);
    // The same object opens now, so the earlier failure was not remembered.
    EXPECT_TRUE(audio.PreloadFile(&file));
    EXPECT_NE(file.GetSoundEntry(audio.id).sound, nullptr);
    audio.Play(&file, true);
    EXPECT_TRUE(audio.IsPlaying(&file));
}

TEST_F(AudioFileTest, AnEndedSongCountsAsHavingNoChannel) {
    AudioFile file(shortSong);
    audio.Play(&file, true);
    ASSERT_TRUE(PlayOut(file));
    EXPECT_FALSE(audio.IsPaused(&file));
    EXPECT_EQ(audio.GetPosition(&file), 0u);
    audio.SetPosition(&file, 50);
    audio.Stop(&file);
    EXPECT_FALSE(audio.IsPlaying(&file));

    // Resuming a song that has played out starts it again, as for a song never started.
    audio.SetPaused(&file, true);
    EXPECT_TRUE(audio.IsPlaying(&file));
    EXPECT_TRUE(audio.IsPaused(&file));
    audio.SetPaused(&file, false);
    EXPECT_FALSE(audio.IsPaused(&file));
    EXPECT_TRUE(PlayOut(file));
}

TEST_F(AudioFileTest, StopKeepsTheRecordAndAStoppedSongCanResume) {
    AudioFile file(song);
    audio.Play(&file, true);
    Run(3);
    audio.Stop(&file);
    EXPECT_FALSE(audio.IsPlaying(&file));
    // hasChannel and the map entry outlive Stop, so they tell that a channel was once made, not
    // that one is running.
    EXPECT_TRUE(file.GetSoundEntry(audio.id).hasChannel);
    EXPECT_EQ(audio.channels.count(file.id), 1u);
    audio.Stop(&file);

    audio.SetPaused(&file, false);
    EXPECT_TRUE(audio.IsPlaying(&file));
    EXPECT_FALSE(audio.IsPaused(&file));
    EXPECT_LT(audio.GetPosition(&file), 30u);
}

TEST_F(AudioFileTest, ReleasedSoundOpensAgain) {
    AudioFile* file = audio.CreateAudioFile(song);
    ASSERT_NE(file->GetSoundEntry(audio.id).sound, nullptr);
    audio.Play(file, true);
    audio.Stop(file);
    audio.ReleaseSound(file);
    EXPECT_EQ(file->GetSoundEntry(audio.id).sound, nullptr);
    EXPECT_TRUE(file->GetSoundEntry(audio.id).hasChannel);
    EXPECT_EQ(audio.GetLength(file), 0u);
    // A second release finds a null sound and must do nothing.
    audio.ReleaseSound(file);

    EXPECT_TRUE(audio.PreloadFile(file));
    EXPECT_NEAR(audio.GetLength(file), 1000u, 5u);
    delete file;
}

TEST_F(AudioFileTest, SeekingInASoundOfLengthZeroGoesToZero) {
    // Eight samples last a fraction of a millisecond.
    AudioFile file(fixtures::MakeSine("blip.wav", 440.0, 8.0 / 48000));
    ASSERT_TRUE(audio.PreloadFile(&file));
    // The length rounds down to 0, where length - 1 would wrap around to UINT_MAX, so the seek
    // needs its own case.
    ASSERT_EQ(audio.GetLength(&file), 0u);
    audio.Play(&file, false);
    audio.SetPosition(&file, 1000);
    EXPECT_TRUE(audio.IsPaused(&file));
    EXPECT_EQ(audio.GetPosition(&file), 0u);
}

TEST(AudioPathTest, NameAndFolderCutAtTheLastSeparator) {
    struct Case {
        const char *path, *name, *folder;
    };
    const Case cases[] = {
        {"C:\\Music\\song.mp3", "song.mp3", "C:\\Music\\"},
        {"dir/sub/", "", "dir/sub/"},
        {"song.mp3", "song.mp3", "song.mp3"},
        {"/home/u/a b/tune.ogg", "tune.ogg", "/home/u/a b/"},
        {"mixed/dir\\x.flac", "x.flac", "mixed/dir\\"},
        {"back\\slash/last.wav", "last.wav", "back\\slash/"},
        {"", "", ""},
        {"/", "", "/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AudioSystem::FileNameFromPath(c.path), c.name) << c.path;
        EXPECT_EQ(AudioSystem::DirectoryFromPath(c.path), c.folder) << c.path;
    }
}

}  // namespace
