#!/usr/bin/env bash
# Tiny real media files, one for each row of the playability table, made with ffmpeg: a second or
# less of a test picture and tone. Usage: make_media.sh <folder>
set -euo pipefail
out=${1:?usage: make_media.sh FOLDER}
mkdir -p "$out"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
picture() { echo "-f lavfi -i testsrc2=size=${1:-160x96}:rate=10:duration=${2:-1}"; }
tone() { echo "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=${1:-1}"; }

# Plays.
ff $(picture) $(tone) -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest -movflags +faststart "$out/h264-aac.mp4"
ff $(picture) $(tone) -c:v libvpx-vp9 -deadline realtime -pix_fmt yuv420p -c:a libopus -shortest "$out/vp9-opus.webm"
ff $(picture) $(tone) -c:v libvpx -deadline realtime -c:a libvorbis -shortest "$out/vp8-vorbis.webm"
ff $(picture) -c:v libx264 -preset ultrafast -pix_fmt yuv420p -movflags +faststart "$out/h264-silent.mp4"
ff $(tone 1.5) -c:a libmp3lame "$out/mp3-only.mp4"
ff $(tone) -c:a libvorbis "$out/vorbis.ogg"
# Check.
ff $(picture 2560x1440 0.3) -c:v libx264 -preset ultrafast -pix_fmt yuv420p -movflags +faststart "$out/h264-1440p.mp4"
ff $(picture) $(tone) -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest "$out/index-at-end.mp4"
ff $(picture) $(tone) -c:v libx265 -preset ultrafast -x265-params log-level=none -tag:v hvc1 -pix_fmt yuv420p -c:a aac -shortest -movflags +faststart "$out/hevc.mp4"
ff $(picture) -c:v libvpx-vp9 -deadline realtime -pix_fmt yuv420p10le "$out/vp9-10bit.webm"
ff $(picture) -c:v libsvtav1 -preset 12 -pix_fmt yuv420p "$out/av1.webm" 2>/dev/null
ff $(picture) $(tone) -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a ac3 -shortest -movflags +faststart "$out/h264-ac3.mp4"
ff $(picture) $(tone) -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest "$out/quicktime.mov"
cp "$out/vp9-opus.webm" "$out/webm-named.mp4"
# Files whose fix must change more than one thing at once: an iPhone's 4K HEVC recording held
# upright (QuickTime, a rotation, larger than 1080p), a camera's H.264 with PCM sound, a picture
# wider than 16:9, sound alone in a kind TVs lack, and Matroska with H.264 under an MP4 name.
ff $(picture 3840x2160 0.3) $(tone 0.3) -c:v libx265 -preset ultrafast -x265-params log-level=none -tag:v hvc1 -pix_fmt yuv420p -c:a aac -shortest "$out/iphone.tmp.mov"
ff -i "$out/iphone.tmp.mov" -c copy -metadata:s:v:0 rotate=90 "$out/iphone-hevc-4k.mov"
rm "$out/iphone.tmp.mov"
ff $(picture) $(tone) -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a pcm_s16le -shortest "$out/camera-pcm.mov"
ff $(picture 2560x1080 0.3) -c:v libx264 -preset ultrafast -pix_fmt yuv420p -movflags +faststart "$out/h264-2560x1080.mp4"
ff $(tone) -c:a ac3 "$out/ac3-only.mp4"
ff $(tone) -c:a alac "$out/alac-only.mp4"
ff -f lavfi -i sine=frequency=440:sample_rate=16000:duration=1 -c:a libspeex "$out/speex.ogg"
ff $(picture) $(tone) -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest -f matroska "$out/mkv-named.mp4"
# Won't play.
ff $(picture) -c:v libx264 -preset ultrafast -pix_fmt yuv420p10le -movflags +faststart "$out/h264-10bit.mp4"
ff $(picture) -c:v libx264 -preset ultrafast -pix_fmt yuv422p -movflags +faststart "$out/h264-422.mp4"
ff $(picture) $(tone) -c:v mpeg4 -c:a libmp3lame -shortest -movflags +faststart "$out/divx.mp4"
ff $(picture) $(tone) -c:v prores_ks -c:a pcm_s16le -shortest "$out/camera-prores.mov"
ff $(picture) -c:v mjpeg -pix_fmt yuvj420p "$out/motion-jpeg.mov"
ff $(picture) $(tone) -c:v libtheora -c:a libvorbis -shortest "$out/theora.ogv"
printf '1\n00:00:00,000 --> 00:00:01,000\nWelcome\n' >"$out/captions.srt"
ff -i "$out/captions.srt" -c:s mov_text "$out/captions-only.mp4"
rm "$out/captions.srt"
# A copy still under way: the index-at-end file cut in the middle of its media data.
head -c $(( $(stat -c %s "$out/index-at-end.mp4") / 2 )) "$out/index-at-end.mp4" >"$out/still-copying.mp4"
# Pictures.
ff -f lavfi -i testsrc2=size=320x180 -frames:v 1 "$out/poster.png"
ff -f lavfi -i testsrc2=size=320x180 -frames:v 1 "$out/poster.jpg"
ff -f lavfi -i color=c=gray:size=8000x6000 -frames:v 1 "$out/huge-photo.jpg"
cp "$out/poster.png" "$out/png-named.jpg"

# Other muxers, so the probe is not tuned to ffmpeg's ways: GStreamer, mkvmerge, ffmpeg's DASH and
# fragmented output, and ImageMagick's pictures.
gst() { gst-launch-1.0 -q "$@" >/dev/null; }
magick() { /usr/bin/convert "$@"; }
gvideo="videotestsrc num-buffers=20 ! video/x-raw,format=I420,width=160,height=96,framerate=10/1"
gsound="audiotestsrc num-buffers=20 ! audio/x-raw,rate=48000"
gst $gvideo ! x264enc ! h264parse ! qtmux ! filesink location="$out/gst-qtmux.mov"
gst $gvideo ! x264enc ! h264parse ! mp4mux faststart=true ! filesink location="$out/gst-mp4mux.mp4"
gst $gvideo ! x264enc ! h264parse ! mp4mux fragment-duration=500 ! filesink location="$out/gst-mp4mux-fragmented.mp4"
gst $gvideo ! vp8enc ! matroskamux ! filesink location="$out/gst-matroskamux.webm"
gst $gvideo ! vp8enc ! webmmux name=m ! filesink location="$out/gst-webmmux.webm" $gsound ! vorbisenc ! m.
gst $gvideo ! vp8enc ! oggmux ! filesink location="$out/gst-vp8.ogv"
gst $gvideo ! theoraenc ! oggmux name=m ! filesink location="$out/gst-theora.ogv" $gsound ! vorbisenc ! m.
mkvmerge -q -o "$out/mkvmerge-cues.webm" "$out/vp8-vorbis.webm"
mkvmerge -q --no-cues -o "$out/mkvmerge-no-cues.webm" "$out/vp8-vorbis.webm"
# A screen recording of 35 minutes with a fragment a second: thousands of top-level boxes.
ff -f lavfi -i testsrc=size=160x90:rate=2 -t 2100 -c:v libx264 -preset ultrafast -g 2 -pix_fmt yuv420p -movflags frag_keyframe+empty_moov "$out/fragmented-35min.mp4"
dash=$(mktemp -d)
ff $(picture) -c:v libx264 -preset ultrafast -pix_fmt yuv420p -f dash -init_seg_name init.mp4 -media_seg_name 'part$Number$.m4s' "$dash/stream.mpd"
cp "$dash/init.mp4" "$out/dash-init-only.mp4"
cat "$dash/init.mp4" "$dash"/part*.m4s >"$out/dash-joined.mp4"
rm -rf "$dash"

magick -size 320x180 gradient:red-blue -interlace JPEG "$out/im-progressive.jpg"
magick -size 320x180 gradient:red-blue -colorspace CMYK "$out/im-cmyk.jpg"
magick -size 320x180 gradient: -colorspace Gray "$out/im-grey.jpg"
magick -size 320x180 gradient:red-blue -depth 16 png48:"$out/im-16bit.png"
magick -size 320x180 gradient:red-blue -interlace PNG "$out/im-interlaced.png"
magick -size 160x90 -delay 10 xc:red xc:blue -loop 0 "$out/im-animated.gif"
magick -size 160x90 -delay 10 xc:red xc:blue -loop 0 "$out/im-animated.webp"
magick -size 160x90 gradient:red-blue -define webp:lossless=true "$out/im-lossless.webp"
magick -size 160x90 gradient:red-blue -define bmp:top-down=true bmp3:"$out/im-topdown-bmp.jpg"
magick -size 160x90 gradient:red-blue -define tiff:endian=msb tiff:"$out/im-bigendian-tiff.jpg"

# Every other kind of file a clinic's folder gets: phones', cameras', DVDs' and TV recorders' files,
# sound on its own, modern pictures, names of copies under way, and bytes of no known format.
magick -size 320x180 gradient:red-blue "$out/photo.heic"
magick -size 320x180 gradient:red-blue "$out/photo.tif"
magick -size 320x180 gradient:red-blue "$out/photo.avif"
magick -size 48x48 gradient:red-blue "$out/icon.ico"
printf '<?xml version="1.0"?>\n<!-- a logo -->\n<svg xmlns="http://www.w3.org/2000/svg" width="320" height="180"><rect width="320" height="180" fill="teal"/></svg>\n' >"$out/drawing.svg"
cjxl -q 90 "$out/poster.png" "$out/photo.jxl" >/dev/null 2>&1
cjxl "$out/poster.jpg" "$out/photo-container.jxl" >/dev/null 2>&1
cp "$out/photo.jxl" "$out/jxl-named.jpg"
ff $(picture) $(tone) -c:v mjpeg -c:a pcm_s16le -shortest "$out/camera-mjpeg.avi"
ff $(picture) $(tone) -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest "$out/tv-recording.ts"
ff $(picture) $(tone) -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a ac3 -shortest -mpegts_m2ts_mode 1 "$out/camcorder.m2ts"
ff $(picture 720x576) $(tone) -target pal-dvd -shortest "$out/dvd.mpg"
# An old phone's H.263 with AMR sound: GStreamer encodes the AMR (ffmpeg here cannot), ffmpeg muxes.
amr=$(mktemp)
printf '#!AMR\n' >"$amr"
gst-launch-1.0 -q audiotestsrc num-buffers=10 ! audio/x-raw,rate=8000,channels=1 ! amrnbenc ! filesink location="$amr.frames" >/dev/null
cat "$amr.frames" >>"$amr"
ff -f lavfi -i testsrc2=size=176x144:rate=10:duration=1 -f amr -i "$amr" -c:v h263 -c:a copy -shortest "$out/phone.3gp"
rm -f "$amr" "$amr.frames"
ff $(tone 3) -c:a libmp3lame -b:a 128k "$out/song.mp3"
ff $(tone) -c:a aac "$out/song.m4a"
ff $(tone) -c:a alac "$out/alac.m4a"
ff $(tone) -c:a pcm_s16le "$out/song.wav"
ff $(tone) -c:a flac "$out/song.flac"
ff $(tone) -c:a libopus "$out/song.opus"
ff -f lavfi -i sine=frequency=440:sample_rate=16000:duration=1 -c:a libspeex "$out/speex.spx"
ff $(tone) -c:a aac "$out/song.aac"
ff $(picture) $(tone) -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest "$out/movie.mkv"
cp "$out/song.mp3" "$out/mp3-named.mp4"
cp "$out/h264-aac.mp4" "$out/clinic-advert"
# MP2 at ffmpeg's default for one channel, 384 kb/s: a rate MPEG-1 layer 2 allows only for two.
ff $(picture) -f lavfi -i sine=duration=1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a mp2 -ac 1 -shortest -movflags +faststart "$out/h264-mp2-mono.mp4"
# 1080p without the usual crop, and a tall phone screen's recording.
ff $(picture 1920x1088 0.3) -c:v libx264 -preset ultrafast -pix_fmt yuv420p -movflags +faststart "$out/h264-1920x1088.mp4"
ff $(picture 1080x2400 0.3) -c:v libx264 -preset ultrafast -pix_fmt yuv420p -movflags +faststart "$out/h264-1080x2400.mp4"
# Copies under way: a browser's download under its own name, whole and cut; a copy that reserved the
# whole size first, written half and not at all.
cp "$out/h264-aac.mp4" "$out/download.mp4.part"
head -c $(( $(stat -c %s "$out/h264-aac.mp4") / 2 )) "$out/h264-aac.mp4" >"$out/half.mp4.crdownload"
size=$(stat -c %s "$out/h264-aac.mp4")
head -c $(( size / 2 )) "$out/h264-aac.mp4" >"$out/reserved-half.mp4"
truncate -s "$size" "$out/reserved-half.mp4"
truncate -s "$size" "$out/reserved-empty.mp4"
# Pictures at and past a browser's decoder limit (four bytes a pixel in a 32-bit signed size): one-bit
# grey PNGs, small to store.
python3 - "$out" <<'PY'
import struct, sys, zlib
def png(path, width, height):
    row = b"\0" + b"\0" * ((width + 7) // 8)
    z = zlib.compressobj(9)
    data = b"".join(z.compress(row) for _ in range(height)) + z.flush()
    chunk = lambda kind, body: struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 1, 0, 0, 0, 0)) +
                chunk(b"IDAT", data) + chunk(b"IEND", b""))
png(sys.argv[1] + "/huge-16384.png", 16384, 16384)
png(sys.argv[1] + "/huge-40000x16384.png", 40000, 16384)
PY
printf 'Playlist for the waiting room, updated monthly.\n' >"$out/readme.txt"
