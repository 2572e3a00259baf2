// The machine's cameras linked to their own microphones, read from a made-up /sys, /proc and /run tree: two
// USB cameras, one with udev's record and one without, a USB sound card of its own and a camera that is not
// on USB.
#include "recording/capture_device.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using movara::test::TempDir;
using movara::test::writeFile;

MVCaptureDeviceInfo device(uint32_t type, const std::string& format, const std::string& url)
{
    MVCaptureDeviceInfo info;
    info.mediaType = type;
    info.inputFormat = format;
    info.url = url;
    info.uniqueID = format + ":" + url;
    return info;
}

TEST(CaptureBackends, CamerasAreLinkedToTheSoundInputsOfTheirOwnUSBDevice)
{
    TempDir root;
    const fs::path devices = root / "sys" / "devices" / "pci0000:00" / "usb1";
    // A USB device with interfaces; a class device's "device" link points at one of them.
    auto usbDevice = [&](const std::string& port, const std::string& manufacturer, const std::string& product,
                         const std::string& serial) {
        fs::create_directories(devices / port / (port + ":1.0"));
        fs::create_directories(devices / port / (port + ":1.2"));
        writeFile(devices / port / "idVendor", "046d\n");
        writeFile(devices / port / "manufacturer", manufacturer + "\n");
        writeFile(devices / port / "product", product + "\n");
        if (!serial.empty())
            writeFile(devices / port / "serial", serial + "\n");
    };
    auto classDevice = [&](const fs::path& at, const fs::path& target, const std::string& numbers) {
        fs::create_directories(at);
        fs::create_directory_symlink(target, at / "device");
        if (!numbers.empty())
            writeFile(at / "dev", numbers + "\n");
    };
    usbDevice("1-2", "Logitech", "HD Webcam", "AB12");
    usbDevice("1-3", "Acme", "Cam Two", "");
    usbDevice("1-4", "Acme", "USB Audio", "");
    const fs::path video = root / "sys" / "class" / "video4linux";
    const fs::path sound = root / "sys" / "class" / "sound";
    classDevice(video / "video0", devices / "1-2" / "1-2:1.0", "81:0");
    classDevice(video / "video2", devices / "1-3" / "1-3:1.0", "81:2");
    fs::create_directories(root / "sys" / "devices" / "platform" / "vivid");
    classDevice(video / "video4", root / "sys" / "devices" / "platform" / "vivid", "81:4");
    classDevice(sound / "card1", devices / "1-2" / "1-2:1.2", "");
    classDevice(sound / "card2", devices / "1-3" / "1-3:1.2", "");
    classDevice(sound / "card3", devices / "1-4" / "1-4:1.0", "");
    fs::create_directories(root / "proc" / "asound");
    fs::create_directory_symlink("card1", root / "proc" / "asound" / "Webcam");
    fs::create_directories(root / "run" / "udev" / "data");
    writeFile(root / "run" / "udev" / "data" / "c81:0", "S:v4l/by-id/x\nE:ID_SERIAL=046d_HD_Webcam_AB12\n");

    std::vector<MVCaptureDeviceInfo> found = {
        device(MVMediaTypeVideo, "video4linux2", "/dev/video0"),
        device(MVMediaTypeVideo, "video4linux2", "/dev/video2"),
        device(MVMediaTypeVideo, "video4linux2", "/dev/video4"),
        device(MVMediaTypeSound, "alsa", "hw:CARD=Webcam,DEV=0"),
        device(MVMediaTypeSound, "alsa", "plughw:2,0"),
        device(MVMediaTypeSound, "alsa", "hw:3,0"),
        device(MVMediaTypeSound, "alsa", "default"),
        device(MVMediaTypeSound, "pulse", "alsa_input.usb-046d_HD_Webcam_AB12-02.analog-mono"),
        device(MVMediaTypeSound, "pulse", "alsa_input.usb-Acme_Cam_Two-02.analog-stereo"),
        device(MVMediaTypeSound, "pulse", "alsa_input.usb-Acme_USB_Audio-00.analog-stereo"),
        device(MVMediaTypeSound, "pulse", "alsa_input.pci-0000_00_1f.3.analog-stereo"),
    };
    MVCaptureSystemBackend::linkBuiltInMicrophones(found, root.path().string());
    struct Case {
        const char* camera;
        std::vector<std::string> linked;
    };
    const Case cases[] = {
        // By the ALSA card's id, and by the serial udev recorded.
        { "/dev/video0",
            { "alsa:hw:CARD=Webcam,DEV=0", "pulse:alsa_input.usb-046d_HD_Webcam_AB12-02.analog-mono" } },
        // By the card's number, and by the serial made from the device's strings.
        { "/dev/video2", { "alsa:plughw:2,0", "pulse:alsa_input.usb-Acme_Cam_Two-02.analog-stereo" } },
        // Not on USB: nothing.
        { "/dev/video4", {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.camera);
        auto camera = std::find_if(found.begin(), found.end(), [&](auto& d) { return d.url == c.camera; });
        ASSERT_NE(camera, found.end());
        EXPECT_EQ(camera->linkedDeviceUIDs, c.linked);
    }
    // Linking again adds nothing twice.
    MVCaptureSystemBackend::linkBuiltInMicrophones(found, root.path().string());
    EXPECT_EQ(found[0].linkedDeviceUIDs.size(), 2u);
}

} // namespace
