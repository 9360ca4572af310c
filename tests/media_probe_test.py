"""The media probe against ffprobe and the playability table: real files made with ffmpeg (one for
each row of the table), served by the real executable, read back from /status.json.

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
    "mp3-only.mp4": "check", "vorbis.ogg": "yes", "poster.png": "yes", "poster.jpg": "yes",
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
    # Files whose one fix changes several things (tests/browser/every_fix_run.mjs runs each).
    "iphone-hevc-4k.mov": "check", "camera-pcm.mov": "check", "h264-2560x1080.mp4": "check", "mkv-named.mp4": "check",
    "ac3-only.mp4": "check", "alac-only.mp4": "check", "speex.ogg": "check", "big-16384.png": "check", "big-50000.png": "check",
}
# Files ffprobe reads in part or not at all (a picture past its size limit): their facts are not
# compared.
NOT_COMPARED = {"still-copying.mp4", "captions-only.mp4", "dash-init-only.mp4", "big-16384.png", "big-50000.png"}
# Fragmented files that say their length nowhere but in their fragments: ffprobe reads every one,
# the probe stops at the first, so it leaves the duration out rather than guess.
LENGTH_UNSAID = {"dash-joined.mp4"}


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
        check(f"{name}: audio codec", oa["codec"] == audio["codec_name"], f"{oa['codec']} / {audio['codec_name']}")
        if "profile" in oa and "profile" in audio:
            check(f"{name}: audio profile", oa["profile"] == audio["profile"], f"{oa['profile']} / {audio['profile']}")
    duration = theirs.get("format", {}).get("duration")
    if name in LENGTH_UNSAID:
        check(f"{name}: no duration rather than a guess", "durationSeconds" not in media, media.get("durationSeconds"))
    elif duration is not None and not media.get("container") in ("png", "jpeg", "gif", "webp"):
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
        for name, plays in sorted(EXPECTED.items()):
            ours = files.get(name)
            check(f"{name}: listed", ours is not None)
            if not ours:
                continue
            check(f"{name}: judged {plays}", ours.get("plays") == plays,
                  f"(judged {ours.get('plays')}: {[n['reason'] for n in ours.get('playNotes', [])]})")
            check(f"{name}: a note for each finding", (plays == "yes") == (ours.get("playNotes") == []))
            if name not in NOT_COMPARED:
                compare(name, ours, ffprobe(os.path.join(folder, name)), check)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return check.report()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
