/*
 * Encodes interleaved 16-bit PCM into a complete Ogg Vorbis stream held in memory. The three
 * header packets go out first; then samples pass in blocks through Vorbis analysis and bitrate
 * management into packets, and the Ogg stream gathers those into pages that are appended to the
 * result. After the last sample an empty write tells the encoder to finish, and the loop ends at
 * the page marked end of stream.
 */
#include "tools/pack/pack_OggVorbis.h"

#include <vorbis/vorbisenc.h>

#include <cstdlib>
#include <cstring>

namespace pack {

namespace {

void append_ogg_page(std::string& out, const ogg_page& page)
{
  out.append(reinterpret_cast<const char*>(page.header), size_t(page.header_len));
  out.append(reinterpret_cast<const char*>(page.body), size_t(page.body_len));
}

} // namespace

std::string write_ogg_vorbis(const std::string& pcm16, uint32_t rate, uint16_t channels, float quality)
{
  std::string out;
  if (channels == 0 || rate == 0) return out;
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, channels, long(rate), quality) != 0) {
    vorbis_info_clear(&vi);
    return out;
  }
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_comment_add_tag(&vc, "ENCODER", "tarnis pack");
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  // A fixed serial number keeps the output byte-identical for identical input.
  ogg_stream_init(&os, 0x51574D55);

  ogg_packet header, header_comm, header_code;
  // The three headers must come before any audio packet. Flushing them here, rather than waiting
  // for full pages, makes the first audio packet start on a fresh page, as the Vorbis mapping to
  // Ogg requires.
  vorbis_analysis_headerout(&vd, &vc, &header, &header_comm, &header_code);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &header_comm);
  ogg_stream_packetin(&os, &header_code);
  ogg_page page;
  while (ogg_stream_flush(&os, &page) != 0) append_ogg_page(out, page);

  const size_t frame_bytes = size_t(channels) * 2;
  // Integer division drops an incomplete frame at the end: 10 bytes of stereo, at 4 bytes a frame,
  // give 2 frames.
  const size_t frames = pcm16.size() / frame_bytes;
  const auto* bytes = reinterpret_cast<const uint8_t*>(pcm16.data());
  const size_t block = 1024;
  size_t done = 0;
  bool eos = false, ended = false;
  while (!eos) {
    size_t n = frames - done < block ? frames - done : block;
    if (n == 0) {
      if (ended) break;  // the encoder had everything and wrote its last page
      // Zero samples mark the end of the input, so the blocks drained below include the final
      // packet with its end-of-stream flag. Empty PCM comes here on the first pass.
      vorbis_analysis_wrote(&vd, 0);
      ended = true;
    } else {
      float** buffer = vorbis_analysis_buffer(&vd, int(n));
      for (size_t i = 0; i < n; ++i) {
        for (uint16_t c = 0; c < channels; ++c) {
          const uint8_t* p = bytes + (done + i) * frame_bytes + size_t(c) * 2;
          // Assembled byte by byte, so the host's byte order does not matter. Dividing by 32768
          // maps -32768 to exactly -1 and 32767 to just under 1.
          int16_t v = int16_t(uint16_t(p[0] | p[1] << 8));
          buffer[c][i] = float(v) / 32768.0f;
        }
      }
      vorbis_analysis_wrote(&vd, int(n));
      done += n;
    }
    // One write may complete no block or several, so each stage is drained until it has nothing
    // more to give before new samples go in.
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&vd, &packet)) {
        ogg_stream_packetin(&os, &packet);
        while (!eos && ogg_stream_pageout(&os, &page) != 0) {
          append_ogg_page(out, page);
          if (ogg_page_eos(&page)) eos = true;
        }
      }
    }
  }

  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

} // namespace pack
