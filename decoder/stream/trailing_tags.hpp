// Tags that follow a stream's last frame: ID3v1, APE and Lyrics3. Where a
// frame ends, they confirm it as the end of the input does, and they are
// skipped by their size, never searched for frame headers.
#pragma once

#include "decoder/decoder_state.hpp"
#include "decoder/stream/id3v2_tag.hpp"

constexpr int ID3V1_BYTES = 128;

// APE tags (version 1 and 2) end in a 32-byte footer; version 2 may also
// start with a header of the same layout. Both hold the tag's size without
// the header (items and footer); flag bit 31 tells that a header exists,
// bit 29 marks the header.
constexpr int APE_FOOTER_BYTES = 32;
constexpr unsigned APE_HAS_HEADER = 1u << 31;
constexpr unsigned APE_IS_HEADER = 1u << 29;

// A Lyrics3 tag states no size at its start: it is skipped up to its end
// marker, "LYRICSEND" (version 1) or "LYRICS200" (version 2).
constexpr int TAG_UNTIL_LYRICS_END = -2;

// Size of the ID3v1 or APE tag that begins at unread byte `offset`,
// TAG_UNTIL_LYRICS_END for a Lyrics3 tag, 0 when none begins there, or
// TAG_UNDECIDED while the queued bytes match the start of one but do not
// yet hold its identifier (and more input may come).
int trailing_tag_size(const DecoderState& ctx, int offset);

// Drops the queued bytes of a Lyrics3 tag up to its end marker. True once the
// marker is dropped, or the input ends without one.
bool skip_lyrics_bytes(DecoderState& ctx);

// 1 when a tag of any kind (ID3v2 included) begins at unread byte `offset`,
// 0 when none does, TAG_UNDECIDED while the queued bytes do not tell.
int tag_begins_at(const DecoderState& ctx, int offset);

// 1 when the bytes at unread byte `offset` begin with a frame's sync word,
// which no tag does: the usual case where a frame ends needs no tag test.
bool frame_sync_at(const DecoderState& ctx, int offset);
