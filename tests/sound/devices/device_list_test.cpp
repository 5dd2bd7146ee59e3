// The system device table, and devices that cannot open, through the real
// stream service.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "jack_fixture.h"
#include "sound/devices/system_devices.h"
#include "sound/stream/midi_stream.h"
#include "stream_feed.h"

namespace {

using midi::DeviceTable;

// The prefix test works because rfind with position 0 can only match at the very start, so "JACK "
// further along in a name does not count.
bool HasJackEntry(const DeviceTable& t) {
  for (const auto& d : t.devices)
    if (d.name.rfind("JACK ", 0) == 0) return true;
  return false;
}

TEST(DeviceList, WithoutJackServerTheSynthesizerIsLastAndBehindTheMapper) {
  // Points JACK_DEFAULT_SERVER at a pool name, so a JACK server the machine runs under another
  // name cannot add ports to the table.
  devtest::UseFreshJackName();
  const DeviceTable t = midi::SystemDeviceTable({});
  ASSERT_FALSE(t.devices.empty());
  EXPECT_EQ(t.devices.back().name, midi::kSynthName);
  EXPECT_EQ(t.mapperTarget, t.devices.size() - 1);
  EXPECT_FALSE(HasJackEntry(t));
}

// Without a soundfont the synthesizer stays listed (and behind the mapper);
// it is opening it that fails.
TEST(DeviceList, ASynthesizerWithoutALoadableSoundfontStaysAndFailsToOpen) {
  // Two different failures: a path with no file behind it, and a file that is there but holds a
  // song.
  const char* const notSoundfonts[] = {"/nonexistent/none.sf2", TAVIK_SOURCE_DIR "/examples/frere_jacques.mid"};
  devtest::UseFreshJackName();
  for (const char* path : notSoundfonts) {
    midi::SynthOptions synth;
    synth.soundfont = path;
    midi::DeviceTable t = midi::SystemDeviceTable(synth);
    ASSERT_EQ(t.devices.back().name, midi::kSynthName) << path;
    EXPECT_EQ(t.mapperTarget, t.devices.size() - 1) << path;
    // The table is moved from here, so the checks on t come first; it must be set before the feed
    // opens the mapper.
    midi::SetDeviceTable(std::move(t));
    devtest::StreamFeed feed;
    EXPECT_EQ(feed.open(midi::MIDI_MAPPER), midi::MMSYSERR_ERROR) << path;
  }
}

// A FIFO would block FluidSynth's read for good: it is refused unopened.
TEST(DeviceList, ASoundfontThatIsAFifoIsRefusedWithoutBeingOpened) {
  // A writable array, since mkdtemp replaces the six X's in place.
  char folder[] = "/tmp/tavik_sf_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string fifo = std::string(folder) + "/font.sf2";
  // Nothing ever opens the writing end, so a plain open for reading would hang the test instead of
  // failing it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  midi::SynthOptions synth;
  synth.soundfont = fifo;
  std::string error;
  const std::string out = std::string(folder) + "/out.wav";
  EXPECT_EQ(midi::RenderSession::start(synth, out, error), nullptr);
  EXPECT_EQ(error, "the soundfont " + fifo + " is not a regular file");
  // rmdir takes only an empty folder, so both files go first; out.wav may not exist, and that
  // result is ignored.
  std::remove(out.c_str());
  std::remove(fifo.c_str());
  rmdir(folder);
}

TEST(DeviceList, WithAJackServerOtherClientsMidiInputsAreListed) {
  if (!devtest::JackdInstalled()) GTEST_SKIP() << "jackd is not installed";
  devtest::JackServer server(256);
  ASSERT_TRUE(server.running());
  // The client registers its port before the table is built, and being declared after the server
  // it closes before the server stops.
  devtest::MidiCapture capture("catcher");
  ASSERT_TRUE(capture.ok());
  const DeviceTable t = midi::SystemDeviceTable({});
  // Keeps size() - 2 below from wrapping round. With two entries the port is at 0 and the
  // synthesizer at 1.
  ASSERT_GE(t.devices.size(), 2u);
  EXPECT_EQ(t.devices[t.devices.size() - 2].name, "JACK " + capture.portName());
  EXPECT_EQ(t.devices.back().name, midi::kSynthName);
}

// Every way a device can fail to open ends in result 1 from midiStreamOpen.
TEST(DeviceOpen, AFailingDeviceGivesResultOne) {
  devtest::UseFreshJackName();  // no server under this name
  // The first driver has no server to reach, the second is no driver at all.
  const char* const drivers[] = {"jack", "nosuchdriver"};
  for (const char* driver : drivers) {
    midi::SynthOptions synth;
    synth.audioDriver = driver;
    midi::SetDeviceTable(midi::SystemDeviceTable(synth));
    devtest::StreamFeed feed;
    EXPECT_EQ(feed.open(midi::MIDI_MAPPER), midi::MMSYSERR_ERROR) << driver;
  }
}

TEST(DeviceOpen, AJackPortWhoseClientHasGoneGivesResultOne) {
  if (!devtest::JackdInstalled()) GTEST_SKIP() << "jackd is not installed";
  devtest::JackServer server(256);
  ASSERT_TRUE(server.running());
  // Held by pointer so that the client can close mid-test, after the table has listed its port.
  auto capture = std::make_unique<devtest::MidiCapture>("leaver");
  midi::SetDeviceTable(midi::SystemDeviceTable({}));
  capture.reset();
  devtest::StreamFeed feed;
  EXPECT_EQ(feed.open(0), midi::MMSYSERR_ERROR);
}

}  // namespace
