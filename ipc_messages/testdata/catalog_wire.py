#!/usr/bin/env python3
"""An encoder of the plug-in/service messages written apart from the C++ catalog.

It knows only the wire rules: a 16-byte little-endian header (payload size, routing id -2, type,
flags 2), fields at 4-byte aligned payload offsets with zero padding between them and none
after the last one, bool as int32, double as int32 8 and its IEEE-754 bytes, 8-bit text as a
byte count and the bytes, UTF-16 text as a unit count and the units, a vector as its element
count and the elements. It prints one line per sample message: its name and its bytes in hex.
The C++ test builds the same samples and compares.
"""
import struct


class Writer:
    def __init__(self):
        self.payload = b""

    def _field(self, raw):
        self.payload += b"\0" * (-len(self.payload) % 4)
        self.payload += raw

    def i32(self, v):
        self._field(struct.pack("<i", v))

    def u32(self, v):
        self._field(struct.pack("<I", v))

    def i64(self, v):
        self._field(struct.pack("<q", v))

    def boolean(self, v):
        self.i32(1 if v else 0)

    def double(self, v):
        self.i32(8)
        self._field(struct.pack("<d", v))

    def string(self, v):
        raw = v.encode("utf-8")
        self.i32(len(raw))
        self._field(raw)

    def wstring(self, v):
        raw = v.encode("utf-16-le")
        self.i32(len(raw) // 2)
        self._field(raw)

    def devices(self, items):
        self.i32(len(items))
        for dev_id, name, flag in items:
            self.string(dev_id)
            self.string(name)
            self.boolean(flag)

    def message(self, type_id):
        header = struct.pack("<IiII", len(self.payload), -2, type_id, 2)
        return header + self.payload


def build(type_id, *fields):
    w = Writer()
    for kind, value in fields:
        getattr(w, kind)(value)
    return w.message(type_id)


SAMPLES = [
    ("MSG_InitPlugin", 0x10023,
     [("i64", 1 << 40), ("i32", 7), ("string", ""), ("i32", 640), ("i32", 480)]),
    ("MSG_Set_Device", 0x10037,
     [("string", "cam"), ("string", "mic01"), ("string", '{"w":1}')]),
    ("MSG_Set_DeviceV2", 0x1003F,
     [("string", "v"), ("string", "a"), ("string", "spk"), ("string", "{}")]),
    ("MSG_Set_AudioCaptureDevice", 0x10044, [("string", "mic")]),
    ("MSG_Set_SpeakerDevice", 0x10049, [("string", "speaker")]),
    ("MSG_StartLive", 0x10055,
     [("wstring", '{"stream_id":"s1","up_token":"t","app_id":"a"}')]),
    ("MSG_StopLive", 0x10058, []),
    ("MSG_Capture", 0x1005D, [("boolean", False)]),
    ("MSG_Set_MixerOpen", 0x10062, [("boolean", True)]),
    ("MSG_Volume", 0x10067, [("double", 0.5)]),
    ("MSG_PlayVolume", 0x1006C, [("double", 0.25)]),
    ("MSG_Gain", 0x10070, [("double", 3.0)]),
    ("MSG_EqualizerMode", 0x10074, [("i32", 2)]),
    ("MSG_IMMessage", 0x10091, [("wstring", '{"text":"\u4f60\u597d"}')]),
    ("MSG_StartLiveByAlias", 0x100A6, [("wstring", '{"alias":"x"}')]),
    ("MSG_SetInfo", 0x100AB, [("wstring", '{"cs_id":5}')]),
    ("MSG_PlayRtpByAlias", 0x100B1, [("wstring", '{"alias":"a"}'), ("wstring", "{}")]),
    ("MSG_StopPlayRtp", 0x100B4, []),
    ("MSG_Connect_Conflict", 0x1001E, []),
    ("MSG_Devices", 0x10029, [("devices", [("id1", "Cam", False)]), ("devices", [])]),
    ("MSG_DevicesV2", 0x10030,
     [("devices", [("dev", "\u540d", True)]), ("devices", []),
      ("devices", [("sp", "Speaker", False), ("sp2", "S", True)])]),
    ("MSG_Set_Device_Result", 0x10050,
     [("boolean", True), ("wstring", ""), ("wstring", "640x480")]),
    ("MSG_Render", 0x1007B, [("u32", 0), ("u32", 1843200), ("i32", 640), ("i32", 480)]),
    ("MSG_GetStream", 0x10080, [("string", "stream1")]),
    ("MSG_LiveStatus", 0x10086, [("boolean", False), ("wstring", "\u7f51\u7edc\u9519\u8bef")]),
    ("MSG_StatusReport", 0x1008C, [("string", "h"), ("string", "report")]),
    ("MSG_UploadStatus", 0x10097, [("i32", 1000), ("wstring", "ok")]),
    ("MSG_StopDone", 0x1009A, []),
    ("MSG_PlayStatus", 0x100A0, [("i32", -1), ("wstring", "x")]),
]

if __name__ == "__main__":
    for name, type_id, fields in SAMPLES:
        print(name, build(type_id, *fields).hex())
