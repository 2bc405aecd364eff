/*
 * Exercises the moves of a playlist (add, next, previous, shuffle) and the notice its owner gets
 * when the current song changes. The fixture renders one sine file for the whole suite, wraps it
 * in as many AudioFile objects as a test needs, preloads and plays them through an AudioSystem,
 * and adds them to the list. The list calls the DJ through a member pointer and an instance, and
 * the DJ reads the list's current song back inside that call. Tests clear the DJ's counter after
 * setup, because adding songs raises notices too.
 */
#include "Playlist.hpp"
#include "fmod_testing.h"

#include "AudioFixtures.hpp"
#include "AudioSystem.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

// The playlist knows its owner only by name; this suite gives it an owner that counts notices.
namespace Murmurgraph {
class DJ {
public:
    void OnSongChanged() {
        ++notices;
        // Reads the song through the back pointer during the notice itself, so list must be set
        // before the first one arrives.
        seen.push_back(list->Current());
    }
    Playlist* list = nullptr;
    int notices = 0;
    std::vector<AudioFile*> seen;
};
}  // namespace Murmurgraph

namespace {

using Murmurgraph::AudioFile;

class PlaylistTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        FMODTesting::SetOutput("nrt");
        // Six seconds leave room for positions on both sides of the 3000 ms limit that Previous is
        // tested against.
        song = fixtures::MakeSine("playlist.wav", 440, 6);
    }

    void SetUp() override { owner.list = &list; }

    // Songs with paused channels, so that their positions can be set.
    void addSongs(int count) {
        for (int i = 0; i < count; ++i) {
            files.push_back(std::make_unique<AudioFile>(song));
            // A failed ASSERT returns from addSongs only, not from the test that called it.
            ASSERT_TRUE(audio.PreloadFile(files.back().get()));
            audio.Play(files.back().get(), false);
            list.Add(files.back().get());
        }
    }

    AudioFile* file(int i) { return files[static_cast<std::size_t>(i)].get(); }

    static std::string song;
    // Held by pointer so that a file's address survives growth of the vector. Declared first and
    // so destroyed last, after the audio system and the list that were given these addresses.
    std::vector<std::unique_ptr<AudioFile>> files;
    AudioSystem audio{4, 1.0f};
    Murmurgraph::DJ owner;
    Playlist list{&Murmurgraph::DJ::OnSongChanged, &owner};
};

std::string PlaylistTest::song;

// Adding makes the new song current, so three songs start at index 2. "NA" while looping therefore
// wraps to 0 and then jumps to the added song at 3, two notices. Without looping, "N" runs out:
// the index becomes 3, there is no current song and no notice, and a following "P" returns to 2
// with one notice.
TEST_F(PlaylistTest, MovesThroughTheListAndCountsNotices) {
    // Each step: A add, N next, P previous near the start, R previous 3001 ms in, E previous exactly 3000 ms in.
    const struct {
        const char* steps;
        bool looping;
        int songs;  // added first, notices counted after them
        unsigned index;
        int notices;
        bool hasCurrent;
    } cases[] = {
        {"", true, 0, 0, 0, false},   {"NP", true, 0, 0, 0, false},  {"A", true, 0, 0, 1, true},
        {"NA", true, 3, 3, 2, true},  {"N", true, 3, 0, 1, true},    {"N", true, 1, 0, 1, true},
        {"N", false, 3, 3, 0, false}, {"NN", false, 3, 3, 0, false}, {"NNA", false, 3, 3, 1, true},
        {"NP", false, 3, 2, 1, true}, {"NNP", false, 3, 2, 1, true}, {"R", true, 3, 2, 0, true},
        {"E", true, 3, 1, 1, true},   {"NE", true, 3, 2, 2, true},   {"PE", false, 2, 0, 1, true},
        {"NP", true, 1, 0, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.steps) + (c.looping ? " looping, " : " not looping, ") + std::to_string(c.songs));
        files.clear();
        owner = Murmurgraph::DJ();
        // The assignment above also reset the back pointer, which has to be restored before
        // addSongs causes a notice.
        owner.list = &list;
        list = Playlist(&Murmurgraph::DJ::OnSongChanged, &owner);
        list.SetLooping(c.looping);
        addSongs(c.songs);
        owner.notices = 0;
        owner.seen.clear();
        for (const char* step = c.steps; *step; ++step) {
            switch (*step) {
            case 'A': addSongs(1); break;
            case 'N': list.Next(); break;
            case 'P': list.Previous(audio); break;
            case 'R':
            case 'E':
                audio.SetPosition(list.Current(), *step == 'R' ? 3001 : 3000);
                list.Previous(audio);
                break;
            }
        }
        EXPECT_EQ(c.index, list.Index());
        EXPECT_EQ(c.notices, owner.notices);
        EXPECT_EQ(c.hasCurrent, list.Current() != nullptr);
        // A list that has run out has an index equal to its size, which would be out of range for
        // file().
        if (c.hasCurrent) {
            EXPECT_EQ(file(static_cast<int>(c.index)), list.Current());
        }
        // The notice comes after the move, so the owner sees the new current song.
        if (!owner.seen.empty()) {
            EXPECT_EQ(list.Current(), owner.seen.back());
        }
    }
}

TEST_F(PlaylistTest, PreviousFarIntoASongRestartsIt) {
    addSongs(2);
    audio.SetPosition(file(1), 3001);
    owner.notices = 0;
    list.Previous(audio);
    EXPECT_EQ(0u, audio.GetPosition(file(1)));
    EXPECT_EQ(1u, list.Index());
    EXPECT_EQ(0, owner.notices);

    // The song now stands at 0 ms, so the first Previous moves to index 0 and gives the single
    // notice.
    list.SetLooping(false);
    list.Previous(audio);
    list.Previous(audio);  // at the first song, not looping: nothing
    EXPECT_EQ(0u, list.Index());
    EXPECT_EQ(1, owner.notices);
}

TEST_F(PlaylistTest, ShufflePutsTheCurrentSongFirstWithoutNotice) {
    addSongs(5);
    std::vector<AudioFile*> before;
    for (int i = 0; i < 5; ++i) before.push_back(file(i));
    // Steps from index 4 to 3, so that the song to be brought to the front is neither first nor
    // last.
    list.Previous(audio);
    ASSERT_EQ(3u, list.Index());
    owner.notices = 0;

    std::srand(7);
    list.Shuffle();
    EXPECT_EQ(0u, list.Index());
    EXPECT_EQ(file(3), list.Current());
    EXPECT_EQ(0, owner.notices);

    // The other four are still there, once each, after it.
    std::vector<AudioFile*> after;
    for (int i = 0; i < 5; ++i) {
        after.push_back(list.Current());
        list.Next();
    }
    std::vector<AudioFile*> rest(after.begin() + 1, after.end());
    std::vector<AudioFile*> expected = {file(0), file(1), file(2), file(4)};
    // The shuffled order is not fixed here, so both sides are sorted; a lost or doubled song would
    // still differ.
    std::sort(rest.begin(), rest.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, rest);
}

TEST_F(PlaylistTest, ShuffleLeavesShortOrRunOutListsAlone) {
    addSongs(2);
    list.Shuffle();
    EXPECT_EQ(1u, list.Index());
    EXPECT_EQ(file(1), list.Current());

    addSongs(2);
    list.SetLooping(false);
    // Moves from the last song, index 3, to the run-out index 4. Shuffle must keep that index, and
    // Previous then still finds file(3) at the end.
    list.Next();
    list.Shuffle();
    EXPECT_EQ(4u, list.Index());
    list.Previous(audio);
    EXPECT_EQ(file(3), list.Current());
}

TEST(PlaylistNotice, WithoutOwnerOrCallbackIsSkipped) {
    AudioFile song("unopened");
    // Its list pointer stays null, so a notice reaching this owner would call Current() through
    // null.
    Murmurgraph::DJ owner;
    Playlist noOwner(&Murmurgraph::DJ::OnSongChanged, nullptr);
    Playlist noCallback(nullptr, &owner);
    noOwner.Add(&song);
    noCallback.Add(&song);
    EXPECT_EQ(&song, noOwner.Current());
    EXPECT_EQ(&song, noCallback.Current());
    EXPECT_EQ(0, owner.notices);
}

}  // namespace
