// Which files open: the formats people play, and input that must be refused quickly.
#include "AudioFixtures.hpp"
#include "FmodHarness.hpp"
#include "OutputCapture.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <sys/stat.h>

namespace fmodtest {
namespace {

using FormatsTest = Harness;

// Plays each file block by block until its channel stops being valid, checking length, end and
// loudness on the way.
TEST_F(FormatsTest, EachFormatOpensReportsItsLengthAndPlaysToItsEnd) {
    // The name serves as file name and trace label; codec holds encoder arguments, which may also
    // set channels or sample rate.
    struct Case {
        const char *name, *codec;
    } cases[] = {
        {"s16.wav", "-c:a pcm_s16le"},
        {"f32.wav", "-c:a pcm_f32le"},
        {"tone.flac", ""},
        {"tone.mp3", "-c:a libmp3lame -b:a 128k"},
        {"tone.ogg", "-c:a libvorbis"},
        {"tone.opus", "-c:a libopus"},
        {"tone.m4a", "-c:a aac"},
        {"mono.wav", "-ac 1"},
        {"rate44.flac", "-ar 44100"},
        {"rate8.wav", "-ar 8000"},
    };
    const double seconds = 2.0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FMOD::Sound *sound = Open(fixtures::MakeSine(c.name, 440.0, seconds, 0.5, c.codec));
        ASSERT_NE(sound, nullptr);
        unsigned length = 0;
        ASSERT_EQ(sound->getLength(&length, FMOD_TIMEUNIT_MS), FMOD_OK);
        // For two seconds, 1950 to 2050 ms pass, which leaves room for the padding that lossy
        // codecs add.
        EXPECT_NEAR(length, seconds * 1000, 50);

        AddTap(0);
        Tap &tap = *Taps().back();
        FMOD::Channel *channel = Play(sound);
        unsigned last = 0, blocks = 0;
        float loudest = 0.0f;
        bool playing = true;
        // The end must show as a result other than FMOD_OK with playing set to false. The cap of
        // 200 blocks stops a sound that never ends; playing is then still true and the check after
        // the loop fails.
        while (channel->isPlaying(&playing) == FMOD_OK && blocks < 200) {
            ASSERT_TRUE(playing);
            // Read before mixing, so last keeps the position from the final round in which the
            // channel was still valid.
            ASSERT_EQ(channel->getPosition(&last, FMOD_TIMEUNIT_MS), FMOD_OK);
            Mix(1);
            ++blocks;
            // Positive peaks are enough, because a sine swings equally far both ways.
            for (float v : tap.last) loudest = std::max(loudest, v);
        }
        EXPECT_FALSE(playing);
        EXPECT_NEAR(last, seconds * 1000, 60) << "the last position seen while playing";
        EXPECT_NEAR(blocks, seconds * kRate / kBlock, 4);
        EXPECT_NEAR(loudest, 0.5f, 0.1f) << "the sine came through at its level";
    }
}

// Files whose index, length or cover art is large, within what one allocation may take.
TEST_F(FormatsTest, LongFilesAndLargeCoverArtOpenPlayAndSeek) {
    const std::string dir = fixtures::TempDir();
    const std::string hours = dir + "/ten-hours.mp3", art = dir + "/cover-art.flac";
    const std::string ogg = fixtures::MakeAudio("ten-minutes.ogg", "sine=f=440:r=8000:d=600", "-c:a libvorbis -q:a 0");
    // Ten hours of MP3 made cheaply: one minute of frames without header or tag, 600 times over.
    const std::string minute = fixtures::MakeAudio("minute.mp3", "sine=f=440:r=8000:d=60",
                                                   "-c:a libmp3lame -b:a 8k -write_xing 0 -id3v2_version 0");
    {
        // MP3 frames can simply be joined, and 600 times 60 s makes the 36,000,000 ms expected
        // below. A Xing header would carry the frame count of one minute only. The inner block
        // closes both streams, so the whole file is written out before it is opened for playing.
        std::ifstream in(minute, std::ios::binary);
        // The extra parentheses keep this from being parsed as a function declaration.
        const std::string frames((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(frames.empty());
        std::ofstream out(hours, std::ios::binary);
        for (int i = 0; i < 600; ++i) out << frames;
        ASSERT_TRUE(out.good());
    }
    // Noise does not compress: about 5 MB of picture.
    const std::string cover =
        fixtures::MakeAudio("cover.png", "color=s=1600x1600,noise=alls=100:allf=t", "-frames:v 1");
    struct stat st;
    ASSERT_EQ(stat(cover.c_str(), &st), 0);
    // More than 5,242,880 bytes, so a picture that came out small fails here instead of quietly
    // weakening the test.
    ASSERT_GT(st.st_size, 5 << 20);
    const std::string tone = fixtures::MakeSine("art-tone.flac", 440.0, 20.0);
    // Copying keeps the PNG bytes at full size, and attached_pic marks the picture as cover art
    // rather than a video track.
    const child::Outcome merged = fixtures::Ffmpeg(
        {"-i", tone, "-i", cover, "-map", "0:a", "-map", "1:v", "-c", "copy", "-disposition:v", "attached_pic", art});
    ASSERT_TRUE(merged.Succeeded()) << merged.Describe();
    struct Case {
        std::string path;
        unsigned lengthMs, seekMs;
        float level;
    } cases[] = {
        // lavfi's sine is at 1/8.
        {ogg, 600000, 540000, 0.125f},
        {hours, 36000000, 32400000, 0.125f},
        {art, 20000, 15000, 0.5f},
    };
    // Seeks go to 90% of the two long files and 75% of the third, far from the start, where a seek
    // that did nothing would show in the position.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        FMOD::Sound *sound = Open(c.path);
        ASSERT_NE(sound, nullptr);
        unsigned length = 0;
        ASSERT_EQ(sound->getLength(&length, FMOD_TIMEUNIT_MS), FMOD_OK);
        // One percent either way: 6 s for the Ogg file, six minutes for the ten hours, 200 ms for
        // the tone with cover art.
        EXPECT_NEAR(length, c.lengthMs, c.lengthMs / 100);
        AddTap(0);
        Tap &tap = *Taps().back();
        FMOD::Channel *channel = Play(sound);
        ASSERT_NE(channel, nullptr);
        ASSERT_EQ(channel->setPosition(c.seekMs, FMOD_TIMEUNIT_MS), FMOD_OK);
        Mix(20);
        unsigned at = 0;
        ASSERT_EQ(channel->getPosition(&at, FMOD_TIMEUNIT_MS), FMOD_OK);
        // Expected is the sought time plus the playing time of the 20 blocks mixed since.
        EXPECT_NEAR(at, c.seekMs + 20 * kBlock * 1000 / kRate, 50);
        float loudest = 0.0f;
        // Looks at what the tap holds after the seek and the mixing; a level of 0.125 passes from
        // 0.1 to 0.15.
        for (float v : tap.last) loudest = std::max(loudest, v);
        EXPECT_NEAR(loudest, c.level, c.level / 5) << "the sine plays where it was sought";
        // Ended here so that this sound cannot add to the level measured for the next case.
        channel->stop();
        sound->release();
    }
}

// Every case must fail within 100 ms, leave a null sound and print nothing to standard error.
TEST_F(FormatsTest, BadInputIsRefusedQuicklyWithAnError) {
    std::string dir = fixtures::FreshDir();
    std::string fifo = dir + "/fifo.mp3";
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The fixed seed gives the same noise on each run.
    std::mt19937 random(7);
    std::string noise(64 * 1024, '\0');
    for (char &b : noise) b = static_cast<char>(random());
    std::string wav = fixtures::MakeSine("whole.wav", 440.0, 1.0);
    std::ifstream whole(wav, std::ios::binary);
    // Keeps the first 44 bytes of a good file, so the audio its header announces is missing.
    std::string header(44, '\0');
    whole.read(&header[0], 44);

    // The last three are FFmpeg protocol forms. "pipe:0" would read the test's own standard input,
    // and "file:" points at a good WAV, so only the prefix can be the reason for refusing it.
    struct Case {
        std::string label, path;
    } cases[] = {
        {"missing", dir + "/no-such-file.wav"},
        {"empty path", ""},
        {"directory", dir},
        {"fifo", fifo},
        {"device", "/dev/zero"},
        {"zero bytes", fixtures::WriteFile("empty.mp3", "")},
        {"random bytes", fixtures::WriteFile("noise.mp3", noise)},
        {"random bytes, no name hint", fixtures::WriteFile("noise.bin", noise)},
        {"text", fixtures::WriteFile("notes.txt", "This is not music.\nNot at all.\n")},
        {"header only", fixtures::WriteFile("header.wav", header)},
        {"http", "http://127.0.0.1:9/song.mp3"},
        {"pipe", "pipe:0"},
        {"file protocol", "file:" + wav},
    };
    // Spans all cases and the null path after them, so a message from any one fails the final
    // check.
    capture::StderrCapture quiet;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // The quickest of three tries: a hang fails them all, a busy machine only some.
        long long quickest = -1;
        // Stops at the first try under 100 ms: 140 and then 30 passes without a third. The -1
        // means no try has finished yet.
        for (int attempt = 0; attempt < 3 && !(quickest >= 0 && quickest < 100); ++attempt) {
            // Starts as a non-null dummy that is never dereferenced, so the null check proves that
            // the failing call cleared it.
            FMOD::Sound *sound = reinterpret_cast<FMOD::Sound *>(1);
            auto start = std::chrono::steady_clock::now();
            FMOD_RESULT r = system->createStream(c.path.c_str(), FMOD_DEFAULT, nullptr, &sound);
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
            EXPECT_NE(r, FMOD_OK);
            EXPECT_EQ(sound, nullptr);
            quickest = quickest < 0 ? ms.count() : std::min<long long>(quickest, ms.count());
        }
        EXPECT_LT(quickest, 100);
    }
    // A null path must give this exact error, while the cases above accept any.
    FMOD::Sound *sound = nullptr;
    EXPECT_EQ(system->createStream(nullptr, FMOD_DEFAULT, nullptr, &sound), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(quiet.Stop(), "") << "FFmpeg must not write into the terminal";
}

TEST_F(FormatsTest, ATruncatedFilePlaysWhatItHoldsAndEnds) {
    struct Case {
        const char *name, *codec;
    } cases[] = {{"cut.wav", ""}, {"cut.mp3", "-c:a libmp3lame"}, {"cut.flac", ""}, {"cut.ogg", "-c:a libvorbis"}};
    for (const Case &c : cases) {
        capture::StderrCapture quiet;
        SCOPED_TRACE(c.name);
        // Long enough that half of it holds many Ogg pages.
        std::string path = fixtures::MakeSine(std::string("full-") + c.name, 440.0, 10.0, 0.5, c.codec);
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        // Cuts the file by bytes, so its header may still promise the full ten seconds.
        ASSERT_EQ(truncate(path.c_str(), st.st_size / 2), 0);
        FMOD::Sound *sound = Open(path);
        ASSERT_NE(sound, nullptr);
        FMOD::Channel *channel = Play(sound);
        unsigned last = 0;
        bool playing = true;
        int blocks = 0;
        // The cap turns a stream that never ends into a failed check instead of a hang.
        while (channel->isPlaying(&playing) == FMOD_OK && blocks < 1000) {
            channel->getPosition(&last, FMOD_TIMEUNIT_MS);
            Mix(1);
            ++blocks;
        }
        EXPECT_LT(blocks, 1000) << "it ended";
        // Half of 10 s is 5 s; the window of 4 to 6 s allows for bytes and playing time not
        // matching exactly. Reaching 6 s would mean playing on past the data.
        EXPECT_GT(last, 4000u) << "about the first half played";
        EXPECT_LT(last, 6000u);
        EXPECT_EQ(quiet.Stop(), "") << "decoder warnings stay out of the terminal";
    }
}

}  // namespace
}  // namespace fmodtest
