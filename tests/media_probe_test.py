"""The media probe against ffprobe and the playability table: real files made with ffmpeg (one for
each row of the table), served by the real executable, read back from /status.json. Every file of
the folder, whatever its name, must get a verdict.

Usage: media_probe_test.py <wine runner, or ""> <server executable>
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

from serving import Checks, serving

HERE = os.path.dirname(os.path.abspath(__file__))

# What each generated file must be judged: the table of the clinic guide (docs/clinic-guide.md).
EXPECTED = {
    "h264-aac.mp4": "yes", "vp9-opus.webm": "yes", "vp8-vorbis.webm": "yes", "h264-silent.mp4": "yes",
    "mp3-only.mp4": "check", "vorbis.ogg": "check", "poster.png": "yes", "poster.jpg": "yes",
    "h264-1440p.mp4": "check", "index-at-end.mp4": "check", "hevc.mp4": "check", "vp9-10bit.webm": "check",
    "av1.webm": "check", "h264-ac3.mp4": "check", "quicktime.mov": "check", "webm-named.mp4": "check",
    "huge-photo.jpg": "check", "png-named.jpg": "check",
    "h264-10bit.mp4": "no", "h264-422.mp4": "no", "divx.mp4": "no", "camera-prores.mov": "no",
    "motion-jpeg.mov": "no", "theora.ogv": "no", "captions-only.mp4": "no", "still-copying.mp4": "no",
    # Other muxers.
    "gst-qtmux.mov": "check", "gst-mp4mux.mp4": "yes", "gst-mp4mux-fragmented.mp4": "yes", "gst-matroskamux.webm": "yes",
    "gst-webmmux.webm": "yes", "gst-vp8.ogv": "yes", "gst-theora.ogv": "no", "mkvmerge-cues.webm": "yes",
    "mkvmerge-no-cues.webm": "yes", "fragmented-35min.mp4": "yes", "dash-init-only.mp4": "no", "dash-joined.mp4": "yes",
    "im-progressive.jpg": "yes", "im-cmyk.jpg": "yes", "im-grey.jpg": "yes", "im-16bit.png": "yes", "im-interlaced.png": "yes",
    "im-animated.gif": "yes", "im-animated.webp": "yes", "im-lossless.webp": "yes", "im-topdown-bmp.jpg": "check",
    "im-bigendian-tiff.jpg": "no",
    # Every other kind of file: pictures browsers refuse, or many TVs do.
    "photo.heic": "no", "photo.tif": "no", "photo.avif": "check", "icon.ico": "check", "drawing.svg": "check",
    "photo.jxl": "check", "photo-container.jxl": "check", "jxl-named.jpg": "check",
    # Cameras', TV recorders', DVDs' and old phones' videos.
    "camera-mjpeg.avi": "no", "tv-recording.ts": "no", "camcorder.m2ts": "no", "dvd.mpg": "no", "phone.3gp": "no",
    "movie.mkv": "check", "clinic-advert": "check",
    # Sound alone: plays with no picture, unless browsers refuse the sound.
    "song.mp3": "check", "song.m4a": "check", "song.wav": "check", "song.flac": "check", "song.opus": "check",
    "song.aac": "check", "mp3-named.mp4": "check", "alac.m4a": "no", "speex.spx": "no", "h264-mp2-mono.mp4": "no",
    # What a 1080p decoder takes.
    "h264-1920x1088.mp4": "yes", "h264-1080x2400.mp4": "check",
    # Copies under way, and what is no media at all.
    "download.mp4.part": "check", "half.mp4.crdownload": "no", "reserved-half.mp4": "no", "reserved-empty.mp4": "no",
    "huge-16384.png": "check", "huge-40000x16384.png": "no", "readme.txt": "no",
    # Files whose one fix changes several things (tests/browser/every_fix_run.mjs runs each).
    "iphone-hevc-4k.mov": "check", "camera-pcm.mov": "check", "h264-2560x1080.mp4": "check", "mkv-named.mp4": "check",
    "ac3-only.mp4": "no", "alac-only.mp4": "no", "speex.ogg": "no",
}
# What the first note of some files must say, beyond their verdict.
FIRST_REASON = {
    "song.mp3": "sound only: it plays, but the TV shows no picture",
    "reserved-half.mp4": "incomplete: it is still being copied, or the copy failed (where its data should be, there are only zeros)",
    "reserved-empty.mp4": "incomplete: it is still being copied, or the copy failed (where its data should be, there are only zeros)",
    # Sound first: the video its fix makes is what the name says, so the name needs nothing more.
    "mp3-named.mp4": "sound only: it plays, but the TV shows no picture",
    "jxl-named.jpg": "may not show: it is really a JPEG XL picture, which many TVs cannot show",
    "h264-mp2-mono.mp4": "its MP2 sound is at a rate MP2 does not allow (mono at 384 kb/s): browsers refuse the whole file",
    "h264-1080x2400.mp4": "4K TVs only: the picture is 1080\u00d72400, more than a 1080p TV decodes",
    "download.mp4.part": "still being copied or downloaded: its name ends in .part, which goes when that is done",
    "readme.txt": "not a video, picture or sound format this server knows",
}
# Files ffprobe reads in part or not at all: their facts are not compared.
NOT_COMPARED = {"still-copying.mp4", "captions-only.mp4", "dash-init-only.mp4", "photo.heic", "half.mp4.crdownload",
                "reserved-half.mp4", "reserved-empty.mp4", "huge-16384.png", "huge-40000x16384.png", "readme.txt"}
# Fragmented files that say their length nowhere but in their fragments: ffprobe reads every one,
# the probe stops at the first, so it leaves the duration out rather than guess.
# Streams of packets (transport and program streams) carry their length only in their time stamps,
# which the probe does not walk.
LENGTH_UNSAID = {"dash-joined.mp4", "tv-recording.ts", "camcorder.m2ts", "dvd.mpg"}
# ffprobe names MPEG sound in MP4 by the object type its index gives (mp3), whatever layer its frames
# are of; the probe reads the first frame's header.
FFPROBE_NAMES = {"h264-mp2-mono.mp4": ("mp2", "mp3")}


PICTURES = ("png", "jpeg", "gif", "webp", "heic", "avif", "bmp", "tiff", "ico", "svg", "jxl")


def ffprobe(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_streams", "-show_format", "-of", "json", path],
                         capture_output=True, text=True, check=True).stdout
    return json.loads(out)


def depth_and_chroma(pix_fmt):
    depth = 12 if "12" in pix_fmt else 10 if "10" in pix_fmt else 8
    if pix_fmt.startswith("gray"):
        chroma = "4:0:0"
    elif "422" in pix_fmt:
        chroma = "4:2:2"
    elif "444" in pix_fmt:
        chroma = "4:4:4"
    elif "420" in pix_fmt:
        chroma = "4:2:0"
    else:
        chroma = ""
    return depth, chroma


def compare(name, ours, theirs, check):
    media = ours.get("media", {})
    streams = [s for s in theirs["streams"] if not s.get("disposition", {}).get("attached_pic")]
    video = next((s for s in streams if s["codec_type"] == "video"), None)
    audio = next((s for s in streams if s["codec_type"] == "audio"), None)
    ov, oa = media.get("video"), media.get("audio")
    check(f"{name}: a video track exactly when ffprobe sees one", (ov is None) == (video is None), f"{ov} / {video and video['codec_name']}")
    check(f"{name}: an audio track exactly when ffprobe sees one", (oa is None) == (audio is None), f"{oa} / {audio and audio['codec_name']}")
    if ov and video:
        check(f"{name}: video codec", ov["codec"] == video["codec_name"], f"{ov['codec']} / {video['codec_name']}")
        check(f"{name}: picture size", (ov.get("width"), ov.get("height")) == (video["width"], video["height"]),
              f"{ov.get('width')}x{ov.get('height')} / {video['width']}x{video['height']}")
        if "profile" in ov and "profile" in video:
            check(f"{name}: profile", ov["profile"] == video["profile"], f"{ov['profile']} / {video['profile']}")
        if "pix_fmt" in video and ("bitDepth" in ov or "chroma" in ov) and video["codec_name"] not in ("mjpeg", "png"):
            depth, chroma = depth_and_chroma(video["pix_fmt"])
            check(f"{name}: bit depth", ov.get("bitDepth", depth) == depth, f"{ov.get('bitDepth')} / {video['pix_fmt']}")
            check(f"{name}: chroma", ov.get("chroma", chroma) == chroma, f"{ov.get('chroma')} / {video['pix_fmt']}")
    if oa and audio:
        same = (oa["codec"], audio["codec_name"]) == FFPROBE_NAMES.get(name) or oa["codec"] == audio["codec_name"]
        check(f"{name}: audio codec", same, f"{oa['codec']} / {audio['codec_name']}")
        if "profile" in oa and "profile" in audio:
            check(f"{name}: audio profile", oa["profile"] == audio["profile"], f"{oa['profile']} / {audio['profile']}")
    duration = theirs.get("format", {}).get("duration")
    if name in LENGTH_UNSAID:
        check(f"{name}: no duration rather than a guess", "durationSeconds" not in media, media.get("durationSeconds"))
    elif duration is not None and media.get("container") not in PICTURES:
        ours_duration = media.get("durationSeconds")
        check(f"{name}: duration within 0.1 s", ours_duration is not None and abs(ours_duration - float(duration)) <= 0.1,
              f"{ours_duration} / {duration}")


def main(runner, exe):
    folder = tempfile.mkdtemp(prefix="qms-media-")
    check = Checks()
    try:
        subprocess.run(["bash", os.path.join(HERE, "media", "make_media.sh"), folder], check=True)
        with serving(exe, folder, runner) as (_, port):
            status = None
            for _ in range(50):
                try:
                    status = json.load(urllib.request.urlopen(f"http://127.0.0.1:{port}/status.json", timeout=30))
                    break
                except OSError:
                    time.sleep(0.2)
        check("the server answers", status is not None)
        files = {f["name"]: f for f in (status or {}).get("files", [])}
        on_disk = set(os.listdir(folder))
        check("every file made is in the table", on_disk == set(EXPECTED), sorted(on_disk ^ set(EXPECTED)))
        unjudged = sorted(n for n in on_disk if files.get(n, {}).get("plays") not in ("yes", "check", "no"))
        check("every file of the folder gets a verdict", unjudged == [], unjudged)
        for name, plays in sorted(EXPECTED.items()):
            ours = files.get(name)
            check(f"{name}: listed", ours is not None)
            if not ours:
                continue
            check(f"{name}: judged {plays}", ours.get("plays") == plays,
                  f"(judged {ours.get('plays')}: {[n['reason'] for n in ours.get('playNotes', [])]})")
            check(f"{name}: a note for each finding", (plays == "yes") == (ours.get("playNotes") == []))
            if name in FIRST_REASON:
                first = (ours.get("playNotes") or [{}])[0].get("reason")
                check(f"{name}: says why", first == FIRST_REASON[name], first)
            if name not in NOT_COMPARED:
                compare(name, ours, ffprobe(os.path.join(folder, name)), check)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return check.report()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
