// The capture back ends: the machine's devices and the generated stand-ins.
#include "recording/capture_device.h"

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
}

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace {

// Registers the media library's device input formats once per process, so the "alsa" and "pulse"
// lookups in appendSoundDevices can find them; call_once lets enumerations on several threads call
// this while registration itself runs a single time.
void registerDevices()
{
    static std::once_flag once;
    std::call_once(once, [] { avdevice_register_all(); });
}

// Repeats the ioctl while a signal interrupts it (EINTR), so -1 reaches the caller only for a real
// failure, with errno from the last try.
int retryingIoctl(int fd, unsigned long request, void* argument)
{
    int result;
    do {
        result = ioctl(fd, request, argument);
    } while (result == -1 && errno == EINTR);
    return result;
}

// Whether the camera offers pictures of 1280 x 720 or more in any of its formats.
bool offersHighResolution(int fd)
{
    // Formats are asked for by index from 0 until the driver rejects one; 64 only bounds the walk,
    // as 256 does for the sizes of each format.
    for (uint32_t f = 0; f < 64; ++f) {
        v4l2_fmtdesc format {};
        format.index = f;
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (retryingIoctl(fd, VIDIOC_ENUM_FMT, &format) != 0)
            break;
        for (uint32_t s = 0; s < 256; ++s) {
            v4l2_frmsizeenum size {};
            size.index = s;
            size.pixel_format = format.pixelformat;
            if (retryingIoctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) != 0)
                break;
            // A stepwise or continuous entry stands for its largest size. 1280 x 720 is 921600
            // pixels: 1920 x 1080 (2073600) passes and 640 x 480 (307200) does not; the 64-bit
            // width and height keep the product from overflowing.
            uint64_t width = size.type == V4L2_FRMSIZE_TYPE_DISCRETE ? size.discrete.width : size.stepwise.max_width;
            uint64_t height
                = size.type == V4L2_FRMSIZE_TYPE_DISCRETE ? size.discrete.height : size.stepwise.max_height;
            if (width * height >= 1280u * 720u)
                return true;
            if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE)
                break; // one range describes them all
        }
    }
    return false;
}

// One /dev/videoN that captures pictures, with its inputs when it has more than one.
std::optional<MVCaptureDeviceInfo> videoDeviceAt(const std::string& path)
{
    // Any failure to open (missing node, no permission) just skips the node; once open, the
    // descriptor is closed on every path below.
    int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    v4l2_capability capability {};
    std::optional<MVCaptureDeviceInfo> result;
    if (retryingIoctl(fd, VIDIOC_QUERYCAP, &capability) == 0) {
        // When V4L2_CAP_DEVICE_CAPS is set, `capabilities` covers the whole physical device and
        // `device_caps` this node alone, so the node's own bits decide whether it captures.
        uint32_t caps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps
                                                                          : capability.capabilities;
        // Only nodes that both capture video and stream become devices; any other node yields
        // nullopt.
        if ((caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING)) {
            MVCaptureDeviceInfo info;
            std::string card(reinterpret_cast<const char*>(capability.card));
            std::string bus(reinterpret_cast<const char*>(capability.bus_info));
            // The bus address names the same camera after a restart even when its node number changes.
            info.uniqueID = "v4l2:" + (bus.empty() ? path : bus + ":" + card);
            // With bus B and card C the ID is "v4l2:B:C"; with an empty bus it is "v4l2:" plus the
            // node path, and an empty card name also falls back to the path.
            info.localizedDisplayName = card.empty() ? path : card;
            info.mediaType = MVMediaTypeVideo;
            info.inputFormat = "video4linux2";
            info.url = path;
            std::vector<MVCaptureInputSource> sources;
            // Inputs are listed until the driver rejects an index, at most 32; a source's
            // identifier is its decimal index.
            for (uint32_t index = 0; index < 32; ++index) {
                v4l2_input input {};
                input.index = index;
                if (retryingIoctl(fd, VIDIOC_ENUMINPUT, &input) != 0)
                    break;
                sources.push_back({ std::to_string(index), reinterpret_cast<const char*>(input.name) });
            }
            // One input offers no choice, so inputSources stays absent unless there are at least
            // two.
            if (sources.size() > 1)
                info.inputSources = sources;
            info.highResolution = offersHighResolution(fd);
            result = info;
        }
    }
    ::close(fd);
    return result;
}

// Appends the sound inputs that the named input format lists, each with the ID "<format>:<device
// name>". An unknown format or a failed listing adds nothing.
void appendSoundDevices(const char* formatName, std::vector<MVCaptureDeviceInfo>& out)
{
    const AVInputFormat* format = av_find_input_format(formatName);
    if (!format)
        return;
    AVDeviceInfoList* list = nullptr;
    if (avdevice_list_input_sources(format, nullptr, nullptr, &list) < 0 || !list) {
        avdevice_free_list_devices(&list);
        return;
    }
    std::vector<MVCaptureDeviceInfo> found;
    for (int i = 0; i < list->nb_devices; ++i) {
        const AVDeviceInfo* device = list->devices[i];
        // Entries without a device name are skipped, since the name becomes both the ID and the
        // address that is opened.
        if (!device || !device->device_name)
            continue;
        MVCaptureDeviceInfo info;
        info.uniqueID = std::string(formatName) + ":" + device->device_name;
        // A non-empty description is preferred for display; otherwise the device name is shown.
        info.localizedDisplayName
            = device->device_description && *device->device_description ? device->device_description : device->device_name;
        info.mediaType = MVMediaTypeSound;
        info.inputFormat = formatName;
        info.url = device->device_name;
        if (i == list->default_device)
            found.insert(found.begin(), info);
        else
            found.push_back(info);
    }
    avdevice_free_list_devices(&list);
    // Gathering into `found` first puts the format's default at the front of its own devices only,
    // not ahead of the cameras already in `out`.
    out.insert(out.end(), found.begin(), found.end());
}

namespace fs = std::filesystem;

// First line of a file such as a sysfs attribute, with trailing CR, LF and spaces dropped; a
// missing or unreadable file gives an empty string.
std::string readLine(const fs::path& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

// The USB device (its folder under /sys/devices) that the class device at `classDevice` belongs to; empty
// for one that is not on USB.
fs::path usbDeviceOf(const fs::path& classDevice)
{
    std::error_code error;
    // canonical resolves the "device" link to the real folder under /sys/devices; the walk climbs
    // parent folders until one holds idVendor. An error or reaching the root ends it with an empty
    // path.
    fs::path at = fs::canonical(classDevice / "device", error);
    for (; !error && !at.empty() && at != at.root_path(); at = at.parent_path())
        if (fs::exists(at / "idVendor", error))
            return at;
    return {};
}

// The ALSA card an ALSA input names ("hw:CARD=C920,DEV=0", "sysdefault:CARD=C920", "plughw:1,0"), as
// "cardN"; empty when it names none.
std::string alsaCardOf(const std::string& url, const fs::path& root)
{
    // The text from `from` to the next comma.
    auto field = [&](size_t from) { return url.substr(from, url.find(',', from) - from); };
    // "hw:CARD=C920,DEV=0" gives "C920"; "plughw:1,0" has no CARD= and gives "1" from after the
    // colon. With no comma, find returns npos, and substr then takes the rest of the string.
    std::string card;
    if (auto at = url.find("CARD="); at != std::string::npos)
        card = field(at + 5);
    else if (auto colon = url.find(':'); colon != std::string::npos)
        card = field(colon + 1);
    if (card.empty())
        return {};
    // A numeric card is already the card's number: "1" becomes "card1".
    if (std::all_of(card.begin(), card.end(), [](unsigned char c) { return std::isdigit(c); }))
        return "card" + card;
    // A card's id is a link to its numbered folder.
    std::error_code error;
    // /proc/asound/<id> links to "cardN"; the link target's last part is that name. An unreadable
    // link gives empty.
    fs::path target = fs::read_symlink(root / "proc" / "asound" / card, error);
    return error ? std::string() : target.filename().string();
}

// The serial udev gives a USB device ("046d_HD_Pro_Webcam_C920_ABCD1234"), which sound servers name its
// inputs by: from udev's record of the camera's node, else made as udev makes it from the device's strings.
std::string usbSerialOf(const fs::path& classDevice, const fs::path& usb, const fs::path& root)
{
    // The "dev" file holds "major:minor", and udev keeps its record for a character device at
    // run/udev/data/c<major:minor>; 12 is the length of "E:ID_SERIAL=".
    std::string numbers = readLine(classDevice / "dev");
    if (!numbers.empty()) {
        std::ifstream record(root / "run" / "udev" / "data" / ("c" + numbers));
        for (std::string line; std::getline(record, line);)
            if (line.rfind("E:ID_SERIAL=", 0) == 0)
                return line.substr(12);
    }
    std::string serial;
    // Fallback: the manufacturer, product and serial strings, with spaces turned into underscores,
    // joined by '_'; empty ones are skipped. "Maker", "HD Cam" and "123" give "Maker_HD_Cam_123".
    for (const char* part : { "manufacturer", "product", "serial" }) {
        std::string text = readLine(usb / part);
        if (text.empty())
            continue;
        std::replace(text.begin(), text.end(), ' ', '_');
        serial += (serial.empty() ? "" : "_") + text;
    }
    return serial;
}

} // namespace

// Each camera with a "/dev/" url is compared with every sound input, so the cost grows with
// cameras times inputs. Cameras with other urls, such as the generated ones, are skipped.
void MVCaptureSystemBackend::linkBuiltInMicrophones(std::vector<MVCaptureDeviceInfo>& devices, const std::string& root)
{
    const fs::path base = root.empty() ? fs::path("/") : fs::path(root);
    for (auto& camera : devices) {
        if (camera.mediaType != MVMediaTypeVideo || camera.url.rfind("/dev/", 0) != 0)
            continue;
        // The camera's class device is /sys/class/video4linux/<node name>, taken from the last
        // part of its url.
        const fs::path classDevice = base / "sys" / "class" / "video4linux" / fs::path(camera.url).filename();
        const fs::path usb = usbDeviceOf(classDevice);
        if (usb.empty())
            continue;
        const std::string serial = usbSerialOf(classDevice, usb, base);
        for (const auto& sound : devices) {
            if (sound.mediaType != MVMediaTypeSound)
                continue;
            bool same = false;
            if (sound.inputFormat == "alsa") {
                std::string card = alsaCardOf(sound.url, base);
                same = !card.empty() && usbDeviceOf(base / "sys" / "class" / "sound" / card) == usb;
            } else if (sound.inputFormat == "pulse") {
                // The '-' after the serial keeps "X_1" from matching an input named
                // "alsa_input.usb-X_12-...".
                same = !serial.empty() && sound.url.rfind("alsa_input.usb-" + serial + "-", 0) == 0;
            }
            // A sound input matched more than once is linked once; each camera on the same USB
            // device gets its own link.
            if (same
                && std::find(camera.linkedDeviceUIDs.begin(), camera.linkedDeviceUIDs.end(), sound.uniqueID)
                    == camera.linkedDeviceUIDs.end())
                camera.linkedDeviceUIDs.push_back(sound.uniqueID);
        }
    }
}

// Cameras come first, ordered by node path, then the sound server's inputs, or ALSA's when that
// gives none, and then the links between them. A /dev that cannot be read yields no cameras.
std::vector<MVCaptureDeviceInfo> MVCaptureSystemBackend::devices()
{
    registerDevices();
    std::vector<MVCaptureDeviceInfo> result;
    std::vector<std::string> nodes;
    std::error_code error;
    for (auto& entry : std::filesystem::directory_iterator("/dev", error)) {
        std::string name = entry.path().filename().string();
        if (name.rfind("video", 0) == 0)
            nodes.push_back(entry.path().string());
    }
    // Plain string order puts /dev/video10 before /dev/video2.
    std::sort(nodes.begin(), nodes.end());
    for (auto& node : nodes) {
        if (auto info = videoDeviceAt(node))
            result.push_back(*info);
    }
    // Only a sound server that already runs is asked: asking must never start one.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // A sound server counts as running when PULSE_SERVER is set or its native socket exists under
    // XDG_RUNTIME_DIR.
    if (std::getenv("PULSE_SERVER")
        || (runtime && std::filesystem::exists(std::filesystem::path(runtime) / "pulse" / "native")))
        appendSoundDevices("pulse", result);
    // ALSA is asked only when the sound server was skipped or listed no inputs.
    if (std::none_of(result.begin(), result.end(), [](auto& d) { return d.mediaType == MVMediaTypeSound; }))
        appendSoundDevices("alsa", result);
    linkBuiltInMicrophones(result);
    return result;
}

// Linked by ID to the tone, so this string has to equal toneDevice's uniqueID for the link to
// resolve.
MVCaptureDeviceInfo MVCaptureStandInBackend::testPatternDevice()
{
    MVCaptureDeviceInfo info;
    info.uniqueID = "standin:testsrc";
    info.localizedDisplayName = "Test Pattern";
    info.mediaType = MVMediaTypeVideo;
    info.inputFormat = "lavfi";
    info.url = "testsrc=size=320x240:rate=15";
    info.linkedDeviceUIDs = { "standin:sine" };
    return info;
}

MVCaptureDeviceInfo MVCaptureStandInBackend::toneDevice()
{
    MVCaptureDeviceInfo info;
    info.uniqueID = "standin:sine";
    info.localizedDisplayName = "Test Tone";
    info.mediaType = MVMediaTypeSound;
    info.inputFormat = "lavfi";
    info.url = "sine=frequency=440:sample_rate=44100,volume=4"; // half of full scale
    return info;
}

std::vector<MVCaptureDeviceInfo> MVCaptureStandInBackend::devices()
{
    // Each generated device is the only one of its type, so each is also that type's default.
    return { testPatternDevice(), toneDevice() };
}
