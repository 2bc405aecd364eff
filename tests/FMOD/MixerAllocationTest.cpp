// The mixer thread must not allocate: a global operator new counts what that thread asks for
// once a DSP on it has marked it.
#include "AudioFixtures.hpp"
#include "fmod_testing.h"
#include "FmodHarness.hpp"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>

namespace {

// MarkMixer sets this on the thread that runs the DSP and nothing clears it, so that thread is
// counted from its first marked block on. The test's own thread may allocate freely.
thread_local bool onMixer = false;
std::atomic<int> mixerAllocations{0};
std::atomic<int> mixerBlocks{0};

}  // namespace

// A size of zero asks malloc for one byte, so a null result means failure alone. The default array
// form calls this one and is counted with it.
void *operator new(std::size_t size) {
    if (onMixer) mixerAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void *p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// The replacement pair is malloc and free on purpose; GCC cannot see that new is ours too.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void *p) noexcept { std::free(p); }
// Compilers may call this sized form when they know the size, so it too must match the malloc
// above.
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace fmodtest {
namespace {

// Passes the interleaved input through unchanged: length counts frames, so a block holds length
// times *outch samples.
FMOD_RESULT F_CALLBACK MarkMixer(FMOD_DSP_STATE *, float *in, float *out, unsigned length, int, int *outch) {
    onMixer = true;
    mixerBlocks.fetch_add(1, std::memory_order_relaxed);
    for (unsigned i = 0; i < length * static_cast<unsigned>(*outch); ++i) out[i] = in[i];
    return FMOD_OK;
}

TEST(MixerAllocationTest, PlayingSeekingAndPausingAllocateNothingOnTheMixer) {
    FMODTesting::SetOutput("null");
    FMOD::System *system = nullptr;
    ASSERT_EQ(FMOD::System_Create(&system), FMOD_OK);
    ASSERT_EQ(system->init(4, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
    FMOD::ChannelGroup *group = nullptr;
    ASSERT_EQ(system->createChannelGroup("Master", &group), FMOD_OK);
    FMOD_DSP_DESCRIPTION d{};
    d.read = MarkMixer;
    FMOD::DSP *mark = nullptr, *fft = nullptr;
    ASSERT_EQ(system->createDSP(&d, &mark), FMOD_OK);
    ASSERT_EQ(group->addDSP(0, mark), FMOD_OK);
    ASSERT_EQ(system->createDSPByType(FMOD_DSP_TYPE_FFT, &fft), FMOD_OK);
    // Higher indices run first, so fft comes before mark in a block. As the flag outlasts the
    // block, fft's work counts from the next block on.
    ASSERT_EQ(group->addDSP(1, fft), FMOD_OK);

    std::string path = fixtures::MakeSine("alloc.mp3", 700.0, 2.0);
    auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < 3; ++round) {
        FMOD::Sound *sound = nullptr;
        FMOD::Channel *channel = nullptr;
        ASSERT_EQ(system->createStream(path.c_str(), FMOD_DEFAULT, nullptr, &sound), FMOD_OK);
        ASSERT_EQ(system->playSound(sound, group, false, &channel), FMOD_OK);
        // A block of 1024 frames lasts some 21 ms at 48 kHz, so the mixer gets through two or
        // three here.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        // 1500 of 2000 ms leaves 500 ms, more than the waits that follow, so the channel is still
        // valid at stop.
        ASSERT_EQ(channel->setPosition(1500, FMOD_TIMEUNIT_MS), FMOD_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        ASSERT_EQ(channel->setPaused(true), FMOD_OK);
        system->update();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ASSERT_EQ(channel->setPaused(false), FMOD_OK);
        void *data = nullptr;
        ASSERT_EQ(fft->getParameterData(FMOD_DSP_FFT_SPECTRUMDATA, &data, nullptr, nullptr, 0), FMOD_OK);
        ASSERT_EQ(channel->stop(), FMOD_OK);
        ASSERT_EQ(sound->release(), FMOD_OK);
        system->update();
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Without this, a mixer that never ran would pass the zero check below. Three rounds sleep
    // 0.45 s in all: 0.45 * 48000 / 1024 / 2 is 10.5, cut to 10, so at least 11 blocks are needed.
    EXPECT_GT(mixerBlocks.load(), static_cast<int>(seconds * 48000 / 1024 / 2)) << "the mixer ran";
    EXPECT_EQ(mixerAllocations.load(), 0);
    ASSERT_EQ(group->removeDSP(mark), FMOD_OK);
    ASSERT_EQ(system->release(), FMOD_OK);
}

}  // namespace
}  // namespace fmodtest
