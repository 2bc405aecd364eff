/*
 * Runs a DJ frame by frame on an FMOD output and checks song order, pausing, jumps, volume,
 * drawing and the change of visualizers. The fixture's makeDJ builds the player, puts a spy
 * visualizer and a spy overlay into it and wraps it in a DJInspector. Tests then use the player's
 * public calls, run Update once per frame, and compare what the spies recorded with the private
 * fields. The spy visualizer records into static members that SetUp clears, because the DJ creates
 * the instance itself. The fixture owns the songs and the DJ gets plain pointers, so the songs
 * have to outlive it.
 */
#include "DJ.hpp"

#include "AudioFixtures.hpp"
#include "DefaultOverlay.hpp"
#include "UIText.hpp"
#include "VisualizerWaveform.hpp"
#include "FmodHarness.hpp"
#include "fmod_testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace Murmurgraph {

// Reaches the DJ's fields, which the player itself never exposes.
class DJInspector {
public:
    // Holds a plain reference, so an inspector must not be used once its DJ is gone.
    explicit DJInspector(DJ& dj) : dj(dj) {}
    AudioSystem& audio() { return dj.audio; }
    Playlist& playlist() { return dj.playlist; }
    ASCIIVisualizer* visualizer() { return dj.visualizer.get(); }
    // Returned as a reference to the pointer, so a test can put its own overlay in place.
    ASCIIOverlay*& overlay() { return dj.overlay; }
    AudioFile* current() { return dj.current; }
    bool paused() { return dj.paused; }
    bool showInfo() { return dj.showInfo; }
    bool jumped() { return dj.jumped; }
    unsigned dataSize() { return dj.dataSize; }
    int dataStyle() { return dj.dataStyle; }
    float* dataBuffer() { return dj.dataBuffer.get(); }
    int64_t lastVolumeChange() { return dj.lastVolumeChange; }

private:
    DJ& dj;
};

}  // namespace Murmurgraph

namespace {

using Murmurgraph::AudioFile;
using Murmurgraph::DJ;
using Murmurgraph::DJInspector;

// A visualizer whose size the test sets and which remembers what it was given.
struct SpyVisualizer : Murmurgraph::ASCIIVisualizer {
    // Used both as the buffer size given to the base class and as the number of floats Draw
    // copies; the two have to agree or Draw would read past the buffer.
    static constexpr int Floats = 64;
    // Static, as InstallVisualizer is given a type and no object. All instances share these
    // values, so with two players alive the one that drew last has overwritten them.
    static int width, height, draws;
    static bool lastActive;
    static std::vector<std::pair<int, int>> resizes;
    static std::vector<float> lastData;

    static void Reset() {
        width = height = draws = 0;
        lastActive = false;
        resizes.clear();
        // Filled to full length, so tests may index the data even before the first draw.
        lastData.assign(Floats, 0.0f);
    }

    SpyVisualizer() : ASCIIVisualizer(Floats, 1) {}
    int GetWidth() override { return width; }
    int GetHeight() override { return height; }
    void OnResize(int w, int h) override { resizes.push_back({w, h}); }
    bool Draw(const float* data, bool active) override {
        ++draws;
        lastActive = active;
        // Copies the samples, as the player's buffer is refilled or replaced in later frames.
        lastData.assign(data, data + Floats);
        return true;
    }
};
int SpyVisualizer::width, SpyVisualizer::height, SpyVisualizer::draws;
bool SpyVisualizer::lastActive;
std::vector<std::pair<int, int>> SpyVisualizer::resizes;
std::vector<float> SpyVisualizer::lastData;

// Adds one entry per draw, so the size of the list is also the number of frames in which the
// overlay was drawn.
struct SpyOverlay : Murmurgraph::ASCIIOverlay {
    std::vector<OverlayInfo> infos;
    bool Draw(OverlayInfo info) override {
        infos.push_back(info);
        return true;
    }
};

class DJTest : public ::testing::Test {
protected:
    // The output the environment names (the suite runs on the silent real-time one too), else the
    // non-real-time one, where each update mixes one block.
    static const char* output() {
        const char* named = std::getenv("MURMURGRAPH_AUDIO_OUTPUT");
        // A variable that is set but empty counts as not set.
        return named && *named ? named : "nrt";
    }
    // The output has to be chosen before the first DJ brings up its audio system.
    static void SetUpTestSuite() { FMODTesting::SetOutput(output()); }
    // Any name other than nrt is taken as real time, which widens the tolerances and gives each
    // frame a duration.
    static bool realTime() { return std::string(output()) != "nrt"; }
    // How far a position may be from the one asked for: a block, or on a real-time output what
    // a slow (sanitized) build lets pass between two calls.
    static unsigned slackMs() { return realTime() ? 150 : 22; }

    // Each file is made on first use: every test runs in a process of its own.
    static const std::string& shortSong() {
        static const std::string path = fixtures::MakeSine("short.wav", 440, 0.2);
        return path;
    }
    static const std::string& longSong() {
        static const std::string path =
            fixtures::MakeAudio("long.flac", "sine=frequency=440:sample_rate=48000:duration=100", "-ac 2");
        return path;
    }
    // Constant samples of 0.5, so every value the visualizer gets can be checked.
    static const std::string& constantSong() {
        static const std::string path =
            fixtures::MakeAudio("constant.wav", "aevalsrc=0.5|0.5:s=48000:d=5", "-c:a pcm_f32le");
        return path;
    }

    // Clears what a former test left in the static members, before makeDJ takes over the sizes.
    void SetUp() override { SpyVisualizer::Reset(); }

    // Builds the DJ with the spies in place of the visualizer and the overlay.
    DJ& makeDJ(Config config = Config()) {
        // The old DJ first, so the spies are the new one's alone.
        inspect.reset();
        // The inspector refers to this player, so it has been released just before.
        dj.reset();
        // On a real-time output a frame lasts about a block, as each update mixes one on nrt.
        if (realTime() && config.DJPerLoopSleepMS == 0) config.DJPerLoopSleepMS = 21;
        dj = std::make_unique<DJ>(config);
        inspect = std::make_unique<DJInspector>(*dj);
        // Takes the place of the visualizer named in the config, so the data buffer now has the
        // spy's 64 floats.
        dj->InstallVisualizer<SpyVisualizer>();
        // Sizes as the constructor saw them, so spying starts without a resize.
        SpyVisualizer::width = inspect->visualizer()->ASCIIVisualizer::GetWidth();
        // The qualified call goes past the spy's override, which would just return the static
        // value that is being set here.
        SpyVisualizer::height = inspect->visualizer()->ASCIIVisualizer::GetHeight();
        inspect->overlay() = &overlay;
        return *dj;
    }

    // Each song sits behind its own pointer, so the address given to the DJ stays valid when the
    // list grows. The song is not handed over yet.
    AudioFile* song(const std::string& path) {
        files.push_back(std::make_unique<AudioFile>(path));
        return files.back().get();
    }

    static Config notLooping() {
        Config config;
        config.DJLooping = false;
        return config;
    }

    // A new song handed to the DJ.
    AudioFile* added(const std::string& path) {
        // Needs a player from makeDJ, as it adds the song to that one at once.
        AudioFile* file = song(path);
        dj->AddSong(file);
        return file;
    }

    // These three ask the audio system about the song's channel, so they can disagree with the
    // DJ's own idea of the current song or of being paused.
    unsigned position(AudioFile* file) { return inspect->audio().GetPosition(file); }
    bool playing(AudioFile* file) { return inspect->audio().IsPlaying(file); }
    bool channelPaused(AudioFile* file) { return inspect->audio().IsPaused(file); }

    // Runs frames until the song's channel has ended; returns the frames run, or -1.
    int runUntilEnded(AudioFile* file, int limit = 200) {
        // Counts from 1, so a result above 0 means that the channel ended in time. What Update
        // returns is ignored, because it may turn false when the playlist runs out.
        for (int i = 1; i <= limit; ++i) {
            dj->Update(0.0);
            if (!playing(file)) return i;
        }
        return -1;
    }

    // The order of these members matters. They are destroyed from the last to the first, so the
    // inspector goes before the DJ, and the DJ before the overlay and the songs it points to.
    std::vector<std::unique_ptr<AudioFile>> files;
    SpyOverlay overlay;
    std::unique_ptr<DJ> dj;
    std::unique_ptr<DJInspector> inspect;
};

TEST_F(DJTest, IsBuiltPausedWithTheConfiguredVisualizer) {
    // Built without makeDJ, so the visualizer chosen by the config is still in place.
    DJ built{Config()};
    DJInspector in(built);
    EXPECT_NE(nullptr, dynamic_cast<Murmurgraph::VisualizerWaveformLite*>(in.visualizer()));
    EXPECT_EQ("waveform lite", built.GetVisualizerName());
    EXPECT_EQ(1024u, in.dataSize());
    EXPECT_EQ(1, in.dataStyle());
    // The buffer has to start as silence, as a visualizer may draw before any samples arrive.
    EXPECT_EQ(std::vector<float>(1024, 0.0f), std::vector<float>(in.dataBuffer(), in.dataBuffer() + 1024));
    EXPECT_TRUE(built.IsPaused());
    EXPECT_FLOAT_EQ(0.9f, in.audio().GetVolume());
    // The stamp is set during construction, before any volume key has been pressed.
    EXPECT_NE(0, built.GetLastVolumeChange());
    EXPECT_EQ(0u, built.GetSongCount());
}

// The unknown overlay name is neither refused nor followed, while the volume from the same config
// is taken over.
TEST_F(DJTest, OverlayIsAlwaysTheDefaultOne) {
    Config other;
    other.DJOverlayID = "fancy";
    other.VolumeDefault = 0.3f;
    DJ custom{other};
    EXPECT_NE(nullptr, dynamic_cast<Murmurgraph::DefaultOverlay*>(DJInspector(custom).overlay()));
    EXPECT_FLOAT_EQ(0.3f, DJInspector(custom).audio().GetVolume());
}

// Names are matched with their case. The constructor throws its text as a std::string, not as a
// std::exception, so handlers have to catch that type.
TEST_F(DJTest, UnknownVisualizerNameIsRefused) {
    Config wrongCase;
    wrongCase.DJVisualizerID = "Spectrum";
    try {
        DJ refused{wrongCase};
        FAIL() << "built with an unknown visualizer";
    } catch (const std::string& text) {
        EXPECT_EQ(TextInvalidVisualizerConfig, text);
    }

    DJ& player = makeDJ();
    player.SetVisualizer("particle");
    Murmurgraph::ASCIIVisualizer* before = inspect->visualizer();
    // "default" names an overlay and not a visualizer. The pointer comparison afterwards shows
    // that the old visualizer was kept and not built anew.
    EXPECT_THROW(player.SetVisualizer("default"), std::string);
    EXPECT_EQ(before, inspect->visualizer());
    EXPECT_EQ("particle", player.GetVisualizerName());
}

TEST_F(DJTest, StepsThroughTheRegistryWrappingAround) {
    DJ& player = makeDJ();
    // In the order spectrum, waveform, waveform lite, particle, the step after particle wraps to
    // spectrum and the step before spectrum wraps to particle.
    const struct {
        const char* from;
        bool forward;
        const char* to;
    } cases[] = {
        {"particle", true, "spectrum"},
        {"spectrum", false, "particle"},
        {"waveform", true, "waveform lite"},
        {"waveform", false, "spectrum"},
    };
    for (const auto& c : cases) {
        player.SetVisualizer(c.from);
        c.forward ? player.NextVisualizer() : player.PreviousVisualizer();
        EXPECT_EQ(c.to, player.GetVisualizerName()) << c.from << (c.forward ? " next" : " previous");
    }
    std::vector<std::string> names;
    for (const auto& info : player.GetVisualizers()) names.push_back(info.name);
    EXPECT_EQ((std::vector<std::string>{"spectrum", "waveform", "waveform lite", "particle"}), names);
}

TEST_F(DJTest, ReinstallingGivesAFreshZeroedBuffer) {
    DJ& player = makeDJ();
    player.SetVisualizer("spectrum");
    EXPECT_EQ(2, inspect->dataStyle());
    player.SetVisualizer("particle");
    // Stops the test on a wrong size, since the fill and the comparison below depend on it.
    ASSERT_EQ(1024u, inspect->dataSize());
    // Marks the old buffer with ones. Selecting the visualizer that is already active must still
    // install it afresh, so none of them may remain.
    std::fill(inspect->dataBuffer(), inspect->dataBuffer() + inspect->dataSize(), 1.0f);
    player.SetVisualizer("particle");
    EXPECT_EQ(std::vector<float>(inspect->dataSize(), 0.0f),
              std::vector<float>(inspect->dataBuffer(), inspect->dataBuffer() + inspect->dataSize()));
}

// Without a song a frame still succeeds but neither spy is drawn, and there is nothing that
// toggling could start.
TEST_F(DJTest, WithoutSongsOnlyPacesAndUpdates) {
    DJ& player = makeDJ();
    EXPECT_TRUE(player.Update(0.0));
    EXPECT_EQ(0, SpyVisualizer::draws);
    EXPECT_TRUE(overlay.infos.empty());
    player.TogglePaused();
    EXPECT_TRUE(player.IsPaused());
}

TEST_F(DJTest, FirstSongPlaysAndEachAddedSongTakesOver) {
    DJ& player = makeDJ();
    AudioFile* first = song(longSong());
    player.AddSong(first);
    EXPECT_EQ(first, inspect->current());
    EXPECT_FALSE(player.IsPaused());
    EXPECT_TRUE(playing(first));
    EXPECT_FALSE(channelPaused(first));

    // Lets the first song move on from its beginning, so that the small position checked below
    // must be the second song's own.
    for (int i = 0; i < 5; ++i) player.Update(0.0);
    AudioFile* second = song(longSong());
    player.AddSong(second);
    EXPECT_EQ(second, inspect->current());
    EXPECT_FALSE(playing(first));
    EXPECT_TRUE(playing(second));
    EXPECT_LE(position(second), slackMs());
    EXPECT_EQ(2u, player.GetSongCount());
}

TEST_F(DJTest, SongAddedWhilePausedWaitsPaused) {
    DJ& player = makeDJ();
    player.AddSong(song(longSong()));
    player.Pause();
    AudioFile* added = song(longSong());
    player.AddSong(added);
    EXPECT_EQ(added, inspect->current());
    EXPECT_TRUE(player.IsPaused());
    // The channel has to be held as well as the DJ's flag; with the flag alone the song would
    // sound while the player says it is paused.
    EXPECT_TRUE(channelPaused(added));
    EXPECT_LE(position(added), slackMs());

    player.TogglePaused();
    EXPECT_FALSE(player.IsPaused());
    EXPECT_FALSE(channelPaused(added));
}

// A song that cannot be opened leaves the playlist within AddSong. With no other song the player
// stays paused, and with one playing it is not disturbed.
TEST_F(DJTest, FileThatDoesNotOpenIsDropped) {
    DJ& player = makeDJ();
    player.AddSong(song(fixtures::TempDir() + "/absent.wav"));
    EXPECT_EQ(0u, player.GetSongCount());
    EXPECT_TRUE(player.IsPaused());
    EXPECT_EQ(nullptr, inspect->current());

    AudioFile* good = song(longSong());
    player.AddSong(good);
    player.AddSong(song(fixtures::WriteFile("noise.wav", "not audio at all")));
    EXPECT_EQ(1u, player.GetSongCount());
    EXPECT_EQ(good, inspect->current());
    EXPECT_TRUE(playing(good));
}

// The second song is the current one when the playlist wraps. Starting another song must not end
// the pause, so the first waits at its beginning.
TEST_F(DJTest, NextWhilePausedStaysPaused) {
    DJ& player = makeDJ();
    AudioFile* first = added(longSong());
    AudioFile* second = added(longSong());
    player.Pause();
    player.NextSong();  // looping: back to the first
    EXPECT_EQ(first, inspect->current());
    EXPECT_TRUE(player.IsPaused());
    EXPECT_TRUE(channelPaused(first));
    EXPECT_LE(position(first), slackMs());
    EXPECT_FALSE(playing(second));
}

TEST_F(DJTest, PreviousRestartsThenGoesBack) {
    DJ& player = makeDJ();
    AudioFile* first = added(longSong());
    AudioFile* second = added(longSong());
    // Ten seconds in, the first press goes back to the start of the same song.
    inspect->audio().SetPosition(second, 10000);
    player.PreviousSong();
    EXPECT_EQ(second, inspect->current());
    EXPECT_LE(position(second), slackMs());

    // After ten frames the song is still close to its start, so this press moves to the song
    // before it.
    for (int i = 0; i < 10; ++i) player.Update(0.0);
    player.PreviousSong();
    EXPECT_EQ(first, inspect->current());
    EXPECT_TRUE(playing(first));
    EXPECT_FALSE(playing(second));
}

TEST_F(DJTest, QuickSongChangesWhileTheStreamThreadIsBusyKeepPlaying) {
    // With one channel every new song needs the channel of the one before; with ten there are
    // spare ones while stopped songs are still being let go.
    for (unsigned channels : {1u, 10u}) {
        SCOPED_TRACE(std::to_string(channels) + " channels");
        Config config;
        config.DJChannelCount = channels;
        DJ& player = makeDJ(config);
        for (int i = 0; i < 4; ++i) added(longSong());
        player.Update(0.0);

        // One song holds the stream thread, as a slow file does, while `>` is pressed again and again.
        ASSERT_TRUE(FMODTesting::StallStream(inspect->audio().system, 1500));
        // Forty presses over four songs go round the looping playlist ten times without waiting
        // for a stream to open. Each of them has to return without throwing.
        for (int press = 0; press < 40; ++press) ASSERT_NO_THROW(player.NextSong()) << press;
        AudioFile* last = inspect->current();
        EXPECT_TRUE(playing(last));
        EXPECT_FALSE(player.IsPaused());

        // It plays from its start once the stream thread is back.
        for (int frame = 0; frame < 300 && position(last) < 200; ++frame) ASSERT_TRUE(player.Update(0.0));
        EXPECT_EQ(last, inspect->current());
        // Being marked as playing is not enough: the position has to advance, which shows that
        // sound from this song is really being mixed.
        EXPECT_GE(position(last), 200u) << "the last song plays";
    }
}

TEST_F(DJTest, ASongThatCannotStartIsPassedOver) {
    // A mixer held inside a block lets no stopped channel go: a channel cannot be had.
    struct RealTime {
        RealTime() { FMODTesting::SetOutput("null"); }
        // Restored in the destructor, so an assertion that leaves the test early does not keep the
        // other output selected.
        ~RealTime() { FMODTesting::SetOutput(output()); }
    } realTimeOutput;
    Config config;
    config.DJChannelCount = 1;
    DJ& player = makeDJ(config);
    for (int i = 0; i < 3; ++i) added(longSong());
    // Declared after the player, so the gate is gone before the player's audio system is taken
    // down.
    fmodtest::MixerGate gate(inspect->audio().system, inspect->audio().master, 0);
    ASSERT_TRUE(gate.Hold());
    // No song can get the single channel while the mixer is held. The presses must still not
    // throw, and the player must not fall back to being paused.
    for (int press = 0; press < 5; ++press) ASSERT_NO_THROW(player.NextSong()) << press;
    EXPECT_FALSE(player.IsPaused());

    gate.Open();
    for (int frame = 0; frame < 100 && !playing(inspect->current()); ++frame) {
        ASSERT_TRUE(player.Update(0.0));
        // makeDJ goes by the environment when it sets the frame time, so on nrt the config has no
        // sleep. This wait gives the real-time mixer chosen above time to let the old channel go.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(playing(inspect->current())) << "the player went on to a song that starts";
}

TEST_F(DJTest, JumpsUseTheirOwnLengths) {
    // 5000 ms minus 15 s would fall below zero, so the jump stops at 0. From 60000 ms the unequal
    // lengths of 5 and 30 s lead to 55000 and 90000, which would show if the two were mixed up.
    const struct {
        unsigned back, forward, from;
        bool forwardJump;
        unsigned to;
    } cases[] = {
        {15, 15, 5000, false, 0},
        {15, 15, 60000, false, 45000},
        {5, 30, 60000, false, 55000},
        {5, 30, 60000, true, 90000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + (c.forwardJump ? " forward" : " back"));
        Config config;
        config.SkipBackwardSeconds = c.back;
        config.SkipForwardSeconds = c.forward;
        DJ& player = makeDJ(config);
        AudioFile* file = song(longSong());
        player.AddSong(file);
        // Paused, so the position stands still between the jump and the check; the jump itself
        // must not start the song again.
        player.Pause();
        inspect->audio().SetPosition(file, c.from);
        c.forwardJump ? player.JumpForward() : player.JumpBack();
        EXPECT_NEAR(c.to, position(file), slackMs());
        EXPECT_TRUE(player.IsPaused());
        EXPECT_TRUE(channelPaused(file));
    }
}

TEST_F(DJTest, JumpPastTheEndEndsTheSong) {
    DJ& player = makeDJ();
    AudioFile* file = song(longSong());
    AudioFile* next = song(shortSong());
    // The short song goes in first, so the long one is current and the looping playlist comes back
    // to the short one after it.
    player.AddSong(next);
    player.AddSong(file);
    const unsigned length = inspect->audio().GetLength(file);
    // 10 s are left and the jump is 15 s long, so the target lies past the end and is cut to the
    // last millisecond.
    inspect->audio().SetPosition(file, length - 10000);
    player.JumpForward();
    EXPECT_EQ(length - 1, position(file));
    EXPECT_GT(runUntilEnded(file, realTime() ? 25 : 5), 0);
    // One more frame gives the player its chance to notice the ended channel and start the next
    // song.
    player.Update(0.0);
    EXPECT_EQ(next, inspect->current());
    EXPECT_TRUE(playing(next));
}

// Written as through a pipe, where nothing can be sought back to, a Matroska file states no
// length: jumps go where asked and the song still ends where its audio does.
TEST_F(DJTest, JumpsInASongOfUnknownLengthGoWhereAsked) {
    const std::string piped =
        fixtures::MakeAudio("piped.mka", "sine=frequency=440:sample_rate=48000:duration=40", "-c:a flac -seekable 0");
    DJ& player = makeDJ();
    // Another song to move on to, so the end is not followed by this one again.
    AudioFile* next = added(shortSong());
    AudioFile* file = added(piped);
    // The cut to the last millisecond needs a length. With 0 stated it must not be applied, or
    // each jump would land in the wrong place.
    ASSERT_EQ(0u, inspect->audio().GetLength(file)) << "the fixture must state no length";
    inspect->audio().SetPosition(file, 5000);
    player.JumpForward();
    EXPECT_NEAR(20000, position(file), slackMs());
    // The position is checked again after a frame, because a jump has to hold once mixing goes on.
    // The wider tolerance allows for what was played in between.
    player.Update(0.0);
    EXPECT_NEAR(20000, position(file), 3 * slackMs());
    player.JumpBack();
    EXPECT_NEAR(5000, position(file), 3 * slackMs());
    player.Update(0.0);
    EXPECT_NEAR(5000, position(file), 3 * slackMs());

    // 39 s plus 15 s gives 54 s, beyond the 40 s of audio. With no length to go by, the end shows
    // itself when the stream runs dry.
    inspect->audio().SetPosition(file, 39000);
    player.JumpForward();
    EXPECT_GT(runUntilEnded(file, realTime() ? 200 : 20), 0) << "a jump past the end ends the song";
    player.Update(0.0);
    EXPECT_EQ(next, inspect->current());
}

TEST_F(DJTest, JumpWithoutSongDoesNothing) {
    DJ& player = makeDJ();
    player.JumpForward();
    player.JumpBack();
    // The flag has to stay clear, or the overlay would be told of a jump in the first frame of a
    // song added later.
    EXPECT_FALSE(inspect->jumped());
}

TEST_F(DJTest, VolumeStepsClampAndStamp) {
    // With the default step of 0.1, 0.95 would become 1.05 and is cut to 1, and 0.05 would become
    // -0.05 and is cut to 0.
    const struct {
        float start;
        bool up;
        float expected;
    } cases[] = {{0.95f, true, 1.0f}, {0.05f, false, 0.0f}, {0.5f, true, 0.6f}, {0.5f, false, 0.4f}};
    DJ& player = makeDJ();
    for (const auto& c : cases) {
        player.SetVolume(c.start);
        // Read after SetVolume, so the later comparison sees just the step. The stamp has to grow
        // even though the two calls follow each other directly.
        const int64_t before = player.GetLastVolumeChange();
        c.up ? player.VolumeUp() : player.VolumeDown();
        EXPECT_NEAR(c.expected, inspect->audio().GetVolume(), 1e-6) << c.start << (c.up ? " up" : " down");
        EXPECT_GT(player.GetLastVolumeChange(), before);
    }
}

TEST_F(DJTest, SongEndMovesOnAndSkipsDrawingThatFrame) {
    DJ& player = makeDJ();
    AudioFile* first = added(longSong());
    AudioFile* last = added(shortSong());

    // The frame that notices the end starts the first song and draws nothing. On a real-time
    // output the song may end while that frame is already under way.
    int frames = 0, draws = 0;
    std::size_t overlays = 0;
    // Both counts are noted before each frame, so after the loop they hold the values from just
    // before the frame that changed songs. If they are still the same, that frame drew nothing.
    while (inspect->current() == last && frames < 100) {
        draws = SpyVisualizer::draws;
        overlays = overlay.infos.size();
        ASSERT_TRUE(player.Update(0.0));
        ++frames;
    }
    ASSERT_LT(frames, 100);
    EXPECT_FALSE(playing(last));
    EXPECT_EQ(first, inspect->current());
    EXPECT_TRUE(playing(first));
    EXPECT_EQ(draws, SpyVisualizer::draws);
    EXPECT_EQ(overlays, overlay.infos.size());

    // The pause in drawing lasts a single frame: the next one draws each spy exactly once.
    EXPECT_TRUE(player.Update(0.0));
    EXPECT_EQ(draws + 1, SpyVisualizer::draws);
    EXPECT_EQ(overlays + 1, overlay.infos.size());
}

TEST_F(DJTest, RunOutWithoutLoopingStopsDrawingUntilASongIsAdded) {
    DJ& player = makeDJ(notLooping());
    AudioFile* only = added(shortSong());
    ASSERT_GT(runUntilEnded(only), 0);
    const int draws = SpyVisualizer::draws;
    // A false result tells the caller that there is nothing to play; it repeats each frame until a
    // song is added.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(player.Update(0.0));
    EXPECT_EQ(draws, SpyVisualizer::draws);
    // The DJ keeps pointing at the song it played last, while the playlist has already moved past
    // its end.
    EXPECT_EQ(only, inspect->current());
    EXPECT_EQ(nullptr, inspect->playlist().Current());

    AudioFile* another = added(longSong());
    EXPECT_TRUE(player.Update(0.0));
    EXPECT_EQ(draws + 1, SpyVisualizer::draws);
    EXPECT_TRUE(playing(another));
}

TEST_F(DJTest, PreviousAfterRunOutReplaysTheLastSong) {
    DJ& player = makeDJ(notLooping());
    AudioFile* only = added(shortSong());
    ASSERT_GT(runUntilEnded(only), 0);
    EXPECT_FALSE(player.Update(0.0));
    // Past the end of the list, going back means the last song itself and not the one before it.
    player.PreviousSong();
    EXPECT_EQ(only, inspect->current());
    EXPECT_TRUE(playing(only));
    EXPECT_TRUE(player.Update(0.0));
}

TEST_F(DJTest, VisualizerGetsSamplesDividedByTheVolume) {
    DJ& player = makeDJ();
    // Samples of 0.5 at half volume reach the mix as 0.25, and dividing by the volume brings them
    // back to 0.5. Without the division each value would miss the tolerance by far.
    player.SetVolume(0.5f);
    player.AddSong(song(constantSong()));
    for (int i = 0; i < 5; ++i) player.Update(0.0);
    for (float value : SpyVisualizer::lastData) ASSERT_NEAR(0.5f, value, 1e-4);
    EXPECT_TRUE(SpyVisualizer::lastActive);
}

// In both states the old picture has to stay: a paused song brings no new samples, and at volume 0
// the division that restores them is impossible.
TEST_F(DJTest, PausedOrSilentKeepsTheLastBuffer) {
    DJ& player = makeDJ();
    player.SetVolume(0.5f);
    player.AddSong(song(constantSong()));
    for (int i = 0; i < 5; ++i) player.Update(0.0);
    ASSERT_NEAR(0.5f, SpyVisualizer::lastData[0], 1e-4);

    // 0.75 is a value that no refill from this song can bring.
    player.Pause();
    // Written straight into the player's buffer, so the next draw shows whether it was refilled.
    std::fill(inspect->dataBuffer(), inspect->dataBuffer() + SpyVisualizer::Floats, 0.75f);
    player.Update(0.0);
    EXPECT_EQ(std::vector<float>(SpyVisualizer::Floats, 0.75f), SpyVisualizer::lastData);
    EXPECT_FALSE(SpyVisualizer::lastActive);
    ASSERT_FALSE(overlay.infos.empty());
    EXPECT_FALSE(overlay.infos.back().playing);

    player.Play();
    player.SetVolume(0.0f);
    for (int i = 0; i < 3; ++i) player.Update(0.0);
    EXPECT_EQ(std::vector<float>(SpyVisualizer::Floats, 0.75f), SpyVisualizer::lastData);
    // At volume 0 the song still counts as playing, unlike in the pause above, although the buffer
    // is kept in both cases.
    EXPECT_TRUE(overlay.infos.back().playing);
}

TEST_F(DJTest, OneResizeNoticePerChange) {
    DJ& player = makeDJ();
    player.AddSong(song(longSong()));
    player.Update(0.0);
    EXPECT_TRUE(SpyVisualizer::resizes.empty());

    // Width and height change together and must give one notice for both. The second frame at the
    // same size adds none, and a change of the height alone gives one more.
    SpyVisualizer::width = 80;
    SpyVisualizer::height = 24;
    player.Update(0.0);
    player.Update(0.0);
    SpyVisualizer::height = 30;
    player.Update(0.0);
    player.Update(0.0);
    EXPECT_EQ((std::vector<std::pair<int, int>>{{80, 24}, {80, 30}}), SpyVisualizer::resizes);
}

TEST_F(DJTest, OverlayHearsOfAJumpForOneFrame) {
    DJ& player = makeDJ();
    AudioFile* file = song(longSong());
    player.AddSong(file);
    player.Update(0.0);
    // The jump falls between the first and the second frame. The second reports it and clears the
    // mark, so the third must not report it again.
    player.JumpForward();
    player.Update(0.0);
    player.Update(0.0);
    ASSERT_EQ(3u, overlay.infos.size());
    EXPECT_FALSE(overlay.infos[0].jumped);
    EXPECT_TRUE(overlay.infos[1].jumped);
    EXPECT_FALSE(overlay.infos[2].jumped);

    // Refers into the list of records, which may move its elements when the next Update adds one,
    // so the checks on it come before that.
    const OverlayInfo& info = overlay.infos[1];
    EXPECT_EQ("long.flac", info.songName);
    EXPECT_NEAR(15000u, info.positionMs, 2 * slackMs());
    EXPECT_NEAR(100000u, info.lengthMs, 1);
    EXPECT_FLOAT_EQ(0.9f, info.volume);
    EXPECT_TRUE(info.playing);
    EXPECT_FALSE(info.showInfo);

    player.ToggleInfo();
    player.Update(0.0);
    EXPECT_TRUE(overlay.infos.back().showInfo);
    player.ToggleInfo();
    EXPECT_FALSE(inspect->showInfo());
}

TEST_F(DJTest, ShutdownEndsUpdates) {
    DJ& player = makeDJ();
    player.AddSong(song(longSong()));
    // After this the visualizer is gone, so Update has to return false before it draws anything,
    // even though a song is loaded.
    player.Shutdown();
    EXPECT_EQ(nullptr, inspect->visualizer());
    EXPECT_FALSE(player.Update(0.0));
    EXPECT_TRUE(overlay.infos.empty());
}

TEST_F(DJTest, MissingDataStyleIsAnError) {
    // Passes 0 where the spy passes 1, so the player has no style by which to fetch samples.
    struct NoStyle : Murmurgraph::ASCIIVisualizer {
        NoStyle() : ASCIIVisualizer(4, 0) {}
        bool Draw(const float*, bool) override { return true; }
    };
    DJ& player = makeDJ();
    player.InstallVisualizer<NoStyle>();
    // A song is needed, as a frame without one draws nothing. Installing this visualizer is
    // accepted; the error comes with the first frame that needs data, and as a plain text pointer.
    player.AddSong(song(longSong()));
    EXPECT_THROW(player.Update(0.0), const char*);
}

TEST_F(DJTest, ANewDJCanBeBuiltWhileTheOldOneLivesAndAfterItIsGone) {
    // The one left plays on and its visualizer still gets the song's samples.
    auto drawsTheSong = [](DJ& player) {
        // Cleared first, since another player may have left the same 0.5 values in the shared
        // record.
        SpyVisualizer::lastData.assign(SpyVisualizer::Floats, 0.0f);
        auto drawn = [] {
            return std::all_of(SpyVisualizer::lastData.begin(), SpyVisualizer::lastData.end(),
                               [](float value) { return std::fabs(value - 0.5f) <= 1e-4f; });
        };
        // On a real-time output the song reaches the mix when the mixer's clock says so.
        for (int i = 0; i < 5 || (realTime() && i < 200 && !drawn()); ++i) ASSERT_TRUE(player.Update(0.0));
        for (float value : SpyVisualizer::lastData) ASSERT_NEAR(0.5f, value, 1e-4);
    };
    // Does by hand what makeDJ does, because the fixture holds a single player and would destroy
    // the old one first. The songs still go into the fixture's list and outlive these players.
    auto built = [this]() {
        Config config;
        // On a real-time output a frame lasts about a block, as makeDJ's do.
        if (realTime()) config.DJPerLoopSleepMS = 21;
        auto player = std::make_unique<DJ>(config);
        player->InstallVisualizer<SpyVisualizer>();
        DJInspector(*player).overlay() = &overlay;
        player->AddSong(song(constantSong()));
        return player;
    };
    // Whichever player ends first, the other has to keep its sound, so ending one must not take
    // down anything that both use.
    for (bool oldEndsFirst : {true, false}) {
        SCOPED_TRACE(oldEndsFirst ? "old ends first" : "new ends first");
        std::unique_ptr<DJ> old = built();
        drawsTheSong(*old);
        std::unique_ptr<DJ> fresh = built();
        (oldEndsFirst ? old : fresh).reset();
        drawsTheSong(old ? *old : *fresh);
    }
    // With both earlier players gone, a third has to start afresh. The temporary lives until the
    // call has returned.
    drawsTheSong(*built());
}

}  // namespace
