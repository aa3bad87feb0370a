/*
 * Shows live frames from a chosen camera in a window control and hands out single frames on
 * request. SetDevices runs the whole path: it tears down the old graph, opens the source, builds
 * the graph and starts the preview if wanted. Frames arrive on the streaming thread, are copied
 * into the callback object under its lock and are announced by posted messages, which WndProc
 * turns into repaints and event handlers. The flags built_ and previewing_ decide which steps are
 * allowed, and a source is closed only after its graph is torn down. A small dialog edits the
 * device's own controls.
 */
#include "devices/video_capture_control.h"

#include <cmath>
#include <cstdio>

#include "controls/check_box.h"
#include "controls/image_panel.h"
#include "controls/message_box.h"
#include "controls/spin_edit.h"
#include "foundation/sys_log.h"
#include "platform/ui/application.h"
#include "platform/ui/pixel_transfer.h"

namespace kx {

namespace {

constexpr uint32_t kFailCode = 0x80004005;  // the result code shown for a device's failure
constexpr std::string_view kCantCreateVideoFilter =
    "Error %x.\r\nCan't create video capture filter - propably you havn't video capture device!";
constexpr std::string_view kCannotRunPreview = "Error %x: Cannot run preview graph!";
constexpr std::string_view kCannotStopPreview = "Error %x: Cannot stop preview graph!";
constexpr std::string_view kCantSetFormat = "Error %x: Can't set video format!";

const TSysLog& VCapLog() {
  static const TSysLog log("VCap");
  return log;
}

// Puts the code in place of the first %x, in lower-case hexadecimal without a prefix: 0x80004005
// gives "Error 80004005". The text itself is not used as a printf format, so other percent signs
// stay as they are. A text without the mark comes back unchanged.
std::string WithCode(std::string_view text, uint32_t code) {
  std::string out;
  const size_t at = text.find("%x");
  if (at == std::string_view::npos) return std::string(text);
  char hex[16];
  std::snprintf(hex, sizeof hex, "%x", code);
  out.append(text.substr(0, at)).append(hex).append(text.substr(at + 2));
  return out;
}

// The log line is written before the hook runs, so it exists even when the hook is empty or
// throws.
void ShowVCapMessage(std::string_view text, uint32_t code = kFailCode) {
  const std::string shown = WithCode(text, code);
  VCapLog().Write(shown);
  if (auto& hook = VideoCaptureMessageHook()) hook(shown);
}

// The user has seen the message by the time the exception leaves, so a catcher need not show it
// again; PrepareDevices relies on this and just answers false.
[[noreturn]] void RaiseVCapMessage(std::string_view text, uint32_t code = kFailCode) {
  ShowVCapMessage(text, code);
  throw EVideoCaptureError(WithCode(text, code));
}

// The four characters fill the first four bytes in order and the other twelve are fixed, so
// 'Y','U','Y','2' starts with 0x59 0x55 0x59 0x32.
constexpr TGuid FourCcGuid(char a, char b, char c, char d) {
  return {static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(c), static_cast<uint8_t>(d),
          0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
}
// {e436eb7X-524f-11ce-9f53-0020af0ba770} as stored (the first three fields little-endian).
constexpr TGuid RgbGuid(uint8_t last) {
  return {last, 0xEB, 0x36, 0xE4, 0x4F, 0x52, 0xCE, 0x11, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70};
}
constexpr TGuid kMediaTypeVideo = FourCcGuid('v', 'i', 'd', 's');

struct TSubtypeName {
  TGuid Subtype;
  const char* Name;
  // Slots left out of a row are zero, which SubtypeOfPixelFormat skips. A row with {} can
  // therefore be named by FormatToText but is not reached from a pixel format.
  uint32_t PixelFormats[3];  // the capture layer's formats that are this subtype
};
// Read in two directions: pixel format to subtype, and subtype to name. The first matching row
// wins both times, so a pixel format belongs in one row only.
const TSubtypeName kSubtypes[] = {
    {FourCcGuid('Y', 'V', 'U', '9'), "(YVU9)", {platform::FourCc('Y', 'V', 'U', '9')}},
    {FourCcGuid('Y', '4', '1', '1'), "(Y411)", {}},
    {FourCcGuid('Y', '4', '1', 'P'), "(Y41P)", {platform::FourCc('Y', '4', '1', 'P')}},
    {FourCcGuid('Y', 'U', 'Y', '2'), "(YUY2)", {platform::kPixYuyv}},
    {FourCcGuid('Y', 'V', 'Y', 'U'), "(YVYU)", {platform::FourCc('Y', 'V', 'Y', 'U')}},
    {FourCcGuid('U', 'Y', 'V', 'Y'), "(UYVY)", {platform::FourCc('U', 'Y', 'V', 'Y')}},
    {FourCcGuid('Y', '2', '1', '1'), "(Y211)", {}},
    {RgbGuid(0x7D), "(RGB24)", {platform::kPixRgb24, platform::FourCc('B', 'G', 'R', '3')}},
    {RgbGuid(0x7E), "(RGB32)", {platform::FourCc('B', 'G', 'R', '4'), platform::FourCc('X', 'R', '2', '4')}},
    {RgbGuid(0x7B), "(RGB565)", {platform::FourCc('R', 'G', 'B', 'P')}},
    {RgbGuid(0x7C), "(RGB555)", {platform::FourCc('R', 'G', 'B', 'O')}},
    {{0xC0, 0x9A, 0x3C, 0x77, 0x74, 0x32, 0xD0, 0x11, 0xB7, 0x24, 0x00, 0xAA, 0x00, 0x6C, 0x1A, 0x01},
     "(ARGB32)",
     {platform::FourCc('A', 'R', '2', '4')}},
};

// Strips blanks and tabs at both ends: for "  Cam " the first kept index is 2 and the last is 4,
// so three characters remain. A string of nothing else gives an empty one, which is how blank
// device names are found.
std::string Trimmed(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

}  // namespace

// Returns a reference to one shared function, so assigning to the result replaces the display for
// later messages.
std::function<void(const std::string& text)>& VideoCaptureMessageHook() {
  static std::function<void(const std::string&)> hook = [](const std::string& text) {
    ShowMessageBox("res>error", kVideoCaptureCaption, text, dbOk, nullptr, 0);
  };
  return hook;
}

std::vector<TCapDeviceInfo>& VideoInputDevices() {
  static std::vector<TCapDeviceInfo> list;
  return list;
}

std::vector<TCapDeviceInfo>& AudioInputDevices() {
  static std::vector<TCapDeviceInfo> list;
  return list;
}

void EnumerateVideoDevices(std::vector<TCapDeviceInfo>& list) {
  // Cleared before the driver is asked, so a failed enumeration leaves an empty list and not stale
  // devices.
  list.clear();
  std::vector<platform::TVideoDeviceInfo> devices;
  try {
    devices = platform::VideoCaptureDriver().Devices();
  } catch (const std::exception& e) {
    VCapLog().Write(std::string("the capture devices cannot be listed: ") + e.what());
    return;
  }
  for (const auto& device : devices) {
    if (Trimmed(device.FriendlyName).empty()) continue;
    // Counts earlier entries by FriendlyName, not by DisplayName, which may already carry a
    // number. Three devices named "Cam" are shown as "Cam", "Cam (2)" and "Cam (3)".
    int n = 1;
    for (const auto& listed : list)
      if (listed.FriendlyName == device.FriendlyName) ++n;
    std::string display = device.FriendlyName;
    if (n > 1) display += " (" + std::to_string(n) + ")";
    list.push_back({device.FriendlyName, std::move(display), device.Moniker});
  }
}

TGuid SubtypeOfPixelFormat(uint32_t pixelFormat) {
  // The test for zero keeps a pixel format of 0 from matching the unused slots of the first row.
  for (const auto& s : kSubtypes)
    for (uint32_t f : s.PixelFormats)
      if (f != 0 && f == pixelFormat) return s.Subtype;
  return {};
}

TVideoFormatRecord FormatRecordOf(const platform::TVideoFormat& format) {
  TVideoFormatRecord record;
  record.MajorType = kMediaTypeVideo;
  record.SubType = SubtypeOfPixelFormat(format.PixelFormat);
  // A negative size is reported by its magnitude, so a height of -480 becomes 480.
  record.Width = std::abs(format.Width);
  record.Height = std::abs(format.Height);
  record.BitsPerPixel = format.BitsPerPixel;
  record.FrameRate = format.FrameRate;
  record.MinFrameRate = format.MinFrameRate;
  record.MaxFrameRate = format.MaxFrameRate;
  return record;
}

std::string FormatToText(const TVideoFormatRecord& format) {
  std::string text = std::to_string(format.Width) + "x" + std::to_string(format.Height) + "x" +
                     std::to_string(format.BitsPerPixel) + "b";
  // An unknown subtype is all zeros and equals no row, so its text ends after the "b".
  for (const auto& s : kSubtypes)
    if (s.Subtype == format.SubType) {
      text += " ";
      text += s.Name;
      break;
    }
  return text;
}

// ---- TSampleGrabberCB (streaming thread)

void TSampleGrabberCB::FrameArrived(const uint8_t* rgb, size_t size, int width, int height) {
  // Read once, so the null test and both posts use the same handle.
  const platform::HWND window = Window.load();
  // Takes the request and clears it in one step, so one GrabFrame yields at most one copied frame.
  const bool armed = Armed.exchange(false);
  {
    std::lock_guard<std::mutex> hold(Lock);
    if (armed) {
      Buffer.assign(rgb, rgb + size);
      BufferWidth = width;
      BufferHeight = height;
    }
    // Copied for each frame, even while a repaint is still pending, so the next Paint shows the
    // newest picture.
    Latest.assign(rgb, rgb + size);
    LatestWidth = width;
    LatestHeight = height;
    ++LatestNumber;
  }
  // Leaves before RenderPending is touched; otherwise the flag would be set with no message queued
  // to clear it, and repaints would stop.
  if (!window) return;
  if (armed) platform::PostMessage(window, WM_VCAP_BITMAPGRABBED, reinterpret_cast<intptr_t>(this), 0);
  // The exchange gives the old value, so only the frame that turns the flag from false to true
  // posts. WndProc clears it again.
  if (!RenderPending.exchange(true))
    platform::PostMessage(window, WM_VCAP_FRAMERENDERED, reinterpret_cast<intptr_t>(this), 0);
}

void TSampleGrabberCB::DeviceLost() {
  // Only posts: stopping the source joins the streaming thread, so that has to happen later, in
  // HandleGraphEvent on the window's thread.
  if (const platform::HWND window = Window.load())
    platform::PostMessage(window, WM_VCAP_GRAPHEVENT, reinterpret_cast<intptr_t>(this), kEcDeviceLost);
}

// ---- TVideoCapture

TVideoCapture::TVideoCapture(platform::TComponent* owner) : TCustomControl(owner) {
  SetColor(platform::clBlue);
  SetBounds(Left(), Top(), 100, 100);
}

TVideoCapture::~TVideoCapture() {
  // The owner's handlers may be gone already: none runs while the control goes.
  OnAborted = OnDeviceLost = OnChangeDevice = OnChangeVCapMode = OnStopPreview = OnStartPreview = OnFrameRendered =
      nullptr;
  OnBitmapGrabbed = nullptr;
  try {
    StopPreview();
  } catch (const std::exception& e) {
    VCapLog().Write(e.what());
  }
  // Calls StopPreview again, which returns at once after a successful stop and tries once more
  // after a failed one.
  TearDownGraph();
  CloseSource();  // joins any streaming thread before the callback object goes
  grabber_.Window = 0;
}

bool TVideoCapture::Init() {
  EnumerateVideoDevices(VideoInputDevices());
  AudioInputDevices().clear();
  return !VideoInputDevices().empty();
}

// The names keep the order of the device list, so a position in the result serves as videoIndex
// for SelectDevices until the list is filled again. An empty list is enumerated anew even without
// refresh.
std::vector<std::string> TVideoCapture::GetVideoDeviceNames(bool refresh) {
  if (refresh || VideoInputDevices().empty()) EnumerateVideoDevices(VideoInputDevices());
  std::vector<std::string> names;
  for (const auto& d : VideoInputDevices()) names.push_back(d.DisplayName);
  return names;
}

// An index outside its list, such as -1, stands for an empty moniker. For video this closes the
// current camera, and PrepareDevices then shows its error, unless the monikers are unchanged and
// force is false.
void TVideoCapture::SelectDevices(int videoIndex, int audioIndex, bool force) {
  const auto& video = VideoInputDevices();
  const auto& audio = AudioInputDevices();
  const std::string videoMoniker =
      videoIndex >= 0 && videoIndex < static_cast<int>(video.size()) ? video[static_cast<size_t>(videoIndex)].Moniker : "";
  const std::string audioMoniker =
      audioIndex >= 0 && audioIndex < static_cast<int>(audio.size()) ? audio[static_cast<size_t>(audioIndex)].Moniker : "";
  SetDevices(videoMoniker, audioMoniker, force);
}

void TVideoCapture::SetDevices(const std::string& videoMoniker, const std::string& audioMoniker, bool force) {
  if (!force && videoMoniker == videoMoniker_ && audioMoniker == audioMoniker_) return;
  // Stored before the device is opened, so a choice that failed is remembered too: repeating it
  // without force returns at once and does not try again.
  videoMoniker_ = videoMoniker;
  audioMoniker_ = audioMoniker;
  // Must come before PrepareDevices, which replaces the source that the old graph streams from.
  TearDownGraph();
  if (PrepareDevices() && BuildGraph() && WantPreview) StartPreview();
  // Runs whether or not the device could be opened, so a handler should ask GraphBuilt or Source
  // before using the camera.
  if (OnChangeDevice) {
    try {
      OnChangeDevice(this);
    } catch (const std::exception& e) {
      VCapLog().Write(e.what());  // the handler's errors do not undo the change
    }
  }
}

// Leaves built_ and previewing_ as they are, so a built graph has to be torn down first. The
// formats go with the source because their indexes belong to that device.
void TVideoCapture::CloseSource() {
  if (source_) source_->Stop();
  source_.reset();
  formats_.clear();
}

// The inner handler turns a device error into a shown message and an EVideoCaptureError; the outer
// one turns that into false with the source closed. Other exceptions pass through to the caller.
bool TVideoCapture::PrepareDevices() {
  CloseSource();
  videoName_.clear();
  try {
    if (videoMoniker_.empty()) RaiseVCapMessage(kCantCreateVideoFilter);
    // Only looks up the caption for the dialog. A moniker that is not in the list leaves the name
    // empty, but opening it is still tried.
    for (const auto& d : VideoInputDevices())
      if (d.Moniker == videoMoniker_) videoName_ = d.FriendlyName;
    try {
      source_ = platform::VideoCaptureDriver().Open(videoMoniker_);
      // Inside the same try as Open, so a device that opens but cannot list its formats is
      // released again.
      formats_ = source_->Formats();
    } catch (const platform::EVideoDeviceError& e) {
      VCapLog().Write(e.Message);
      source_.reset();
      RaiseVCapMessage(kCantCreateVideoFilter);
    }
    return true;
  } catch (const EVideoCaptureError&) {
    CloseSource();
    return false;
  }
}

bool TVideoCapture::BuildGraph() {
  // An existing graph also answers false, which is why StartPreview tests built_ before calling
  // here.
  if (built_) return false;
  if (!source_) return false;
  // Both flags start as true in the class, so an owner must clear them before SetDevices or
  // StartPreview can succeed.
  if (WantCapture || WantAudio) {
    VCapLog().Write("capture to file and audio are not served: the graph is not built");
    return false;
  }
  dialogs_ = 0;
  try {
    // Sets bit 3, the value 8, which ShowDialog(3) tests. If the controls cannot be read, only the
    // dialog is lost and the graph is still built.
    if (!source_->Controls().empty()) dialogs_ |= 1u << 3;
  } catch (const std::exception& e) {
    VCapLog().Write(e.what());
  }
  // Set before any streaming starts, since FrameArrived posts nothing without a window.
  grabber_.Window = Handle();
  built_ = true;
  return true;
}

bool TVideoCapture::StartPreview() {
  if (previewing_ || !(built_ || BuildGraph())) return false;
  try {
    // A refused start leaves the graph built, so StartPreview can be called again without choosing
    // the device anew.
    source_->Start(&grabber_);
  } catch (const platform::EVideoDeviceError& e) {
    VCapLog().Write(e.Message);
    ShowVCapMessage(kCannotRunPreview);
    return false;
  }
  // Set before the handler, so Previewing() already gives true inside OnStartPreview.
  previewing_ = true;
  if (OnStartPreview) OnStartPreview(this);
  return true;
}

bool TVideoCapture::StopPreview() {
  if (!previewing_) return false;
  // Drops a pending grab, so a frame arriving while the source stops is not copied as a grabbed
  // one.
  grabber_.Armed = false;
  try {
    source_->Stop();
  } catch (const std::exception& e) {
    VCapLog().Write(e.what());
    ShowVCapMessage(kCannotStopPreview);
    // previewing_ stays true here, so a later call tries to stop the source again.
    return false;
  }
  Invalidate();
  if (OnStopPreview) OnStopPreview(this);
  previewing_ = false;
  return true;
}

// True means only that the next frame is armed; the picture follows later through OnBitmapGrabbed.
// A false answer also cancels an earlier request.
bool TVideoCapture::GrabFrame() {
  const bool result = source_ && built_ && WantBitmaps && previewing_;
  grabber_.Armed = result;
  return result;
}

void TVideoCapture::TearDownGraph() {
  if (!built_) return;
  StopPreview();
  if (source_) source_->Stop();  // the preview may have stopped on its own (a lost device)
  dialogs_ = 0;
  built_ = false;
  Invalidate();
}

int TVideoCapture::GetFormatCount() { return source_ ? static_cast<int>(formats_.size()) : 0; }

bool TVideoCapture::GetFormat(int index, TVideoFormatRecord& format) {
  // Zeroed first, so the caller never sees old values when the answer is false.
  format = {};
  if (!source_ || index < 0 || index >= static_cast<int>(formats_.size())) return false;
  format = FormatRecordOf(formats_[static_cast<size_t>(index)]);
  return true;
}

bool TVideoCapture::GetCurrentFormat(TVideoFormatRecord& format) {
  format = {};
  if (!source_) return false;
  format = FormatRecordOf(source_->CurrentFormat());
  return true;
}

bool TVideoCapture::SetFormat(int index) {
  // Done before the index is checked, so even a bad index ends the preview. The source stays open
  // and formats_ stays valid. Nothing here restarts the preview; StartPreview rebuilds the graph
  // when it is called.
  TearDownGraph();
  if (!source_ || index < 0 || index >= static_cast<int>(formats_.size())) return false;
  try {
    source_->SetFormat(formats_[static_cast<size_t>(index)]);
  } catch (const platform::EVideoDeviceError& e) {
    VCapLog().Write(e.Message);
    ShowVCapMessage(kCantSetFormat);
    return false;
  }
  if (OnChangeVCapMode) OnChangeVCapMode(this);
  return true;
}

bool TVideoCapture::ShowDialog(int kind) {
  // The range test comes first because shifting by a negative kind would be undefined.
  if (kind < 0 || kind > 15 || !(dialogs_ & (1u << kind)) || !source_) return false;
  // Created without an owner, so the unique_ptr alone frees the dialog once ShowModal returns.
  std::unique_ptr<TVideoDevicePropDialog> dialog(new TVideoDevicePropDialog(nullptr, *source_, videoName_));
  dialog->SetBounds(30, 30, dialog->Width(), dialog->Height());
  dialog->ShowModal();
  return true;
}

void TVideoCapture::WndProc(platform::TMessage& m) {
  // The sender's address is only compared, never followed, so a message from another callback
  // object is dropped harmlessly.
  const auto* mine = reinterpret_cast<const TSampleGrabberCB*>(m.WParam);
  switch (m.Msg) {
    case WM_VCAP_GRAPHEVENT:
      if (mine == &grabber_) HandleGraphEvent(m.LParam);
      return;
    case WM_VCAP_BITMAPGRABBED:
      if (mine == &grabber_) HandleBitmapGrabbed();
      return;
    case WM_VCAP_FRAMERENDERED:
      if (mine != &grabber_) return;
      // Cleared before the repaint and the handler, so a frame arriving during either can queue
      // the next message.
      grabber_.RenderPending = false;
      Invalidate();
      if (OnFrameRendered) OnFrameRendered(this);
      return;
    default:
      TCustomControl::WndProc(m);
  }
}

void TVideoCapture::HandleGraphEvent(intptr_t code) {
  // Remembered because a handler may change the preview. If OnAborted stops it while WantPreview
  // holds, the last step starts it again.
  const bool was = previewing_;
  if (code == kEcErrorAbort && OnAborted) OnAborted(this);
  if (code == kEcDeviceLost) {
    if (OnDeviceLost) OnDeviceLost(this);
    StopPreview();
  }
  // A lost device cannot be previewed again until it is chosen again: only another change restarts.
  if (previewing_ != was && WantPreview && code != kEcDeviceLost) StartPreview();
}

void TVideoCapture::HandleBitmapGrabbed() {
  try {
    TCapturedBitmap bitmap;
    {
      std::lock_guard<std::mutex> hold(grabber_.Lock);
      if (grabber_.Buffer.empty()) return;
      // Three bytes a pixel without row padding: 320 x 240 needs 230400 bytes. A buffer of another
      // size is not handed out.
      const size_t expected = static_cast<size_t>(grabber_.BufferWidth) * grabber_.BufferHeight * 3;
      if (grabber_.Buffer.size() != expected) return;
      bitmap.Width = grabber_.BufferWidth;
      bitmap.Height = grabber_.BufferHeight;
      bitmap.Pixels = grabber_.Buffer;
    }
    // Called with the lock released and on a copy, so a slow handler does not hold up the
    // streaming thread.
    if (OnBitmapGrabbed) OnBitmapGrabbed(this, bitmap);
  } catch (const std::exception& e) {
    VCapLog().Write(e.what());  // a failed hand-over loses only this frame
  }
}

void TVideoCapture::Paint() {
  platform::TCanvas& canvas = Canvas();
  const TRect client = GetClientRect();
  std::vector<uint8_t> bgra;
  int width = 0, height = 0;
  // After StopPreview the graph is still built, so the last picture stays visible; tearing the
  // graph down brings back the plain colour.
  if (previewing_ || built_) {
    std::lock_guard<std::mutex> hold(grabber_.Lock);
    width = grabber_.LatestWidth;
    height = grabber_.LatestHeight;
    if (width > 0 && height > 0 && grabber_.Latest.size() == static_cast<size_t>(width) * height * 3) {
      bgra.resize(static_cast<size_t>(width) * height * 4);
      // Turns red, green, blue into blue, green, red, opaque: the pixel 10, 20, 30 becomes 30, 20,
      // 10, 255.
      for (size_t i = 0, o = 0; i < grabber_.Latest.size(); i += 3, o += 4) {
        bgra[o] = grabber_.Latest[i + 2];
        bgra[o + 1] = grabber_.Latest[i + 1];
        bgra[o + 2] = grabber_.Latest[i];
        bgra[o + 3] = 255;
      }
      drawnNumber_ = grabber_.LatestNumber;
    }
  }
  // Empty when there is no graph, no frame yet or a size that does not fit its dimensions.
  if (bgra.empty()) {
    canvas.Brush().SetColor(Color());
    canvas.FillRect(client);
    return;
  }
  platform::TBitmap frame(width, height);
  platform::WriteCanvasPixels(frame.Canvas(), 0, 0, width, height, bgra.data(), width * 4);
  // Fills the whole client area, so the picture's proportions follow the control's.
  canvas.StretchDraw(client, frame);
}

// ---- TVideoDevicePropDialog

TVideoDevicePropDialog::TVideoDevicePropDialog(platform::TComponent* owner, platform::IVideoSource& source,
                                               const std::string& deviceName)
    : TKxPropDialog(owner), source_(source), controls_(source.Controls()) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(deviceName);
  GetIcon()->SetImageAddr("configure");
  // Rows are 28 apart. Two controls leave top at 8 + 56 = 64, so the dialog becomes 154 high, the
  // extra 90 lying below the rows.
  int top = 8;
  for (const auto& control : controls_) {
    if (control.Toggle) {
      auto* box = new TKxCheckBox(this);
      box->SetParent(ClientPanel());
      box->Text().SetText(control.Name);
      box->SetChecked(control.Value != 0);
      box->SetBounds(8, top, 300, 22);
      // One editor is added for each control, in both branches, so editors_[i] belongs to
      // controls_[i]; Apply depends on this.
      editors_.push_back(box);
    } else {
      auto* label = new TKxImagePanel(this);
      label->SetParent(ClientPanel());
      label->Text().SetText(control.Name);
      label->SetBounds(8, top, 150, 22);
      auto* spin = new TKxSpinEdit(this);
      spin->SetParent(ClientPanel());
      spin->MinValue = control.Minimum;
      spin->MaxValue = control.Maximum;
      spin->SetValueSilently(control.Value);
      spin->SetBounds(164, top, 120, 22);
      editors_.push_back(spin);
    }
    top += 28;
  }
  SetButtons(dbOk | dbCancel);
  SetBounds(Left(), Top(), 320, top + 90);
}

void TVideoDevicePropDialog::Apply() {
  TKxPropDialog::Apply();
  // Only changed values are sent. When one is refused, the earlier ones stay set on the device and
  // are already recorded in controls_, so the next Apply does not send them again.
  for (size_t i = 0; i < controls_.size(); ++i) {
    int32_t value = controls_[i].Value;
    if (auto* box = dynamic_cast<TKxCheckBox*>(editors_[i])) value = box->Checked() ? 1 : 0;
    // Rounds to the nearest whole number, halves away from zero: 12.5 is sent as 13.
    if (auto* spin = dynamic_cast<TKxSpinEdit*>(editors_[i])) value = static_cast<int32_t>(std::lround(spin->Value()));
    if (value != controls_[i].Value && !source_.SetControl(controls_[i].Id, value))
      throw EVideoCaptureError("The device refuses the value of " + controls_[i].Name);
    controls_[i].Value = value;
  }
}

}  // namespace kx
