/*
 * Builds a SoundFont in memory from nested RIFF chunks and writes it in one go: an INFO list, the
 * sine samples, and the tables that lead from the preset through its instrument to the sample. The
 * tables refer to each other by record index, and the loop points rely on the same constants that
 * shape the wave, so these must change together. The root key ends up in a single byte of the
 * sample header.
 */
#include "sine_soundfont.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <vector>

namespace sinefont {
namespace {

using Bytes = std::vector<uint8_t>;

// 440 Hz is 100 samples a period at this rate: the loop is seamless.
constexpr uint32_t kRate = 44000;
constexpr uint32_t kPeriod = 100;
constexpr uint32_t kSamples = 20 * kPeriod;
constexpr uint32_t kPadding = 46;  // zero samples after each sample, as the format asks

// Little-endian, lowest byte first: 44000 (0xABE0) in 2 bytes gives E0 AB. Higher bytes are
// dropped.
void Le(Bytes& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The name field is 20 bytes wide whatever the name's length: shorter names are filled with zeros,
// longer ones cut.
void Name(Bytes& out, const std::string& name) {
  for (size_t i = 0; i < 20; ++i) out.push_back(i < name.size() ? static_cast<uint8_t>(name[i]) : 0);
}

// The size field leaves out the pad byte: a body of 7 bytes is stored with size 7 but takes 16
// bytes with its id, size and padding.
Bytes Chunk(const char* id, const Bytes& body) {
  Bytes out(id, id + 4);
  Le(out, static_cast<uint32_t>(body.size()), 4);
  out.insert(out.end(), body.begin(), body.end());
  if (body.size() % 2) out.push_back(0);
  return out;
}

Bytes List(const char* type, const std::vector<Bytes>& chunks) {
  Bytes body(type, type + 4);
  for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
  return Chunk("LIST", body);
}

Bytes Samples() {
  Bytes out;
  for (uint32_t i = 0; i < kSamples + kPadding; ++i) {
    // Half of full scale, so the peak is about 16384. Negative values pass through int16_t, and Le
    // keeps their low two bytes, which are the two's complement form.
    const double v = i < kSamples ? 0.5 * std::sin(2 * M_PI * i / kPeriod) : 0.0;
    Le(out, static_cast<uint32_t>(static_cast<int16_t>(std::lround(v * 32767))), 2);
  }
  return out;
}

// Generators as (operator, amount) pairs.
Bytes Generators(const std::vector<std::pair<uint16_t, uint16_t>>& gens) {
  Bytes out;
  for (const auto& [op, amount] : gens) {
    Le(out, op, 2);
    Le(out, amount, 2);
  }
  return out;
}

// Each table closes with a terminal record whose index marks where the record before it ends:
// preset "Sine" owns the bags from 0 up to the 1 that "EOP" holds.
Bytes Hydra(int rootKey) {
  constexpr uint16_t kInstrument = 41, kSampleId = 53, kSampleModes = 54;
  Bytes phdr;
  for (const auto& [name, bag] : {std::pair<std::string, uint16_t>{"Sine", 0}, {"EOP", 1}}) {
    Name(phdr, name);
    Le(phdr, 0, 2);  // preset
    Le(phdr, 0, 2);  // bank
    Le(phdr, bag, 2);
    Le(phdr, 0, 4);
    Le(phdr, 0, 4);
    Le(phdr, 0, 4);
  }
  Bytes pbag, ibag;
  Le(pbag, 0, 2), Le(pbag, 0, 2), Le(pbag, 1, 2), Le(pbag, 0, 2);
  // Pairs of first generator and first modulator: the instrument's zone has generators 0 and 1,
  // and the closing pair points at 2, so adding a generator means raising that 2.
  Le(ibag, 0, 2), Le(ibag, 0, 2), Le(ibag, 2, 2), Le(ibag, 0, 2);
  const Bytes noModulators(10, 0);
  Bytes inst;
  Name(inst, "Sine");
  Le(inst, 0, 2);
  Name(inst, "EOI");
  Le(inst, 1, 2);
  Bytes shdr;
  Name(shdr, "Sine");
  Le(shdr, 0, 4);
  Le(shdr, kSamples, 4);
  // Loop start and end are sample positions, 100 and 1900: 18 whole periods, so the jump back
  // lands on the same phase.
  Le(shdr, kPeriod, 4);
  Le(shdr, kSamples - kPeriod, 4);
  Le(shdr, kRate, 4);
  shdr.push_back(static_cast<uint8_t>(rootKey));
  shdr.push_back(0);  // pitch correction
  Le(shdr, 0, 2);     // link
  Le(shdr, 1, 2);     // mono
  Name(shdr, "EOS");
  // The rest of the 46-byte record after its 20-byte name.
  shdr.insert(shdr.end(), 26, 0);
  // The order of the generators matters: the instrument must be last in a preset zone, and the
  // sample last in an instrument zone, so the loop mode comes before it.
  return List("pdta", {Chunk("phdr", phdr), Chunk("pbag", pbag), Chunk("pmod", noModulators),
                       Chunk("pgen", Generators({{kInstrument, 0}, {0, 0}})), Chunk("inst", inst),
                       Chunk("ibag", ibag), Chunk("imod", noModulators),
                       Chunk("igen", Generators({{kSampleModes, 1}, {kSampleId, 0}, {0, 0}})),
                       Chunk("shdr", shdr)});
}

}  // namespace

bool Write(const std::string& path, int rootKey) {
  Bytes version;
  Le(version, 2, 2);
  Le(version, 1, 2);
  const std::string engine = "EMU8000";
  const Bytes info = List("INFO", {Chunk("ifil", version), Chunk("isng", Bytes(engine.begin(), engine.end() + 1)),
                                   Chunk("INAM", Bytes{'S', 'i', 'n', 'e', 0, 0})});
  const Bytes sdta = List("sdta", {Chunk("smpl", Samples())});
  Bytes body = {'s', 'f', 'b', 'k'};
  for (const Bytes* part : {&info, &sdta}) body.insert(body.end(), part->begin(), part->end());
  const Bytes hydra = Hydra(rootKey);
  body.insert(body.end(), hydra.begin(), hydra.end());
  const Bytes file = Chunk("RIFF", body);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  return static_cast<bool>(out);
}

// Equal temperament: 12 keys above rootKey doubles the pitch to 880 Hz.
double Hertz(int key, int rootKey) { return 440.0 * std::pow(2.0, (key - rootKey) / 12.0); }

}  // namespace sinefont
