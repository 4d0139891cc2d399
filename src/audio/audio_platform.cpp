#include "audio/audio.h"

namespace {

HRESULT create_device_enumerator(IMMDeviceEnumerator** enumerator) {
    return CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                            reinterpret_cast<void**>(enumerator));
}

} // namespace

// A process-loopback activation normally completes within milliseconds; 5 s covers a busy system.
const AudioPlatform audio_platform_product{&create_device_enumerator, &ActivateAudioInterfaceAsync, 5000,
                                           true, nullptr};
AudioPlatform audio_platform = audio_platform_product;
