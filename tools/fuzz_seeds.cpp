// Writes the seed inputs of the fuzz targets (fuzz/<name>.cpp) with the system's own writers:
//   fuzz_seeds <corpus folder>      (scripts/make_fuzz_corpus.sh runs it into fuzz/corpus)
// Each target gets a sub-folder of small, valid inputs; damaged inputs found by fuzzing are kept next to
// them by hand as regressions and are not touched here.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "designer/old_form_store.h"
#include "designer/prop_templates.h"
#include "designer/scenario_convert.h"
#include "devices/adapter_commands.h"
#include "devices/shtrih_adapter.h"
#include "foundation/cells.h"
#include "designdialogs/scheme_model.h"
#include "designdialogs/scheme_store.h"
#include "dataparts/list_reader.h"
#include "objmodel/om_addresses.h"
#include "values/component_saver.h"
#include "plugins/blob_store_plugin.h"
#include "plugins/import_task.h"
#include "plugins/export_task.h"
#include "plugins/table_drivers.h"
#include "values/path_atoms.h"
#include "values/typed_values.h"
#include "platform/byte_order.h"
#include "values/picture_codecs.h"
#include "foundation/index_keeper.h"
#include "engine/data_engine.h"
#include "engine/engine_library.h"
#include "engine/session_context.h"
#include "engine/struct_val.h"
#include "engine/tests/store_unit.h"
#include "engine/tests/view_declaration.h"
#include "engine/engine_actions.h"
#include "engine/transaction.h"
#include "foundation/startup.h"
#include "objmodel/meta_obj.h"
#include "objmodel/obj_headers.h"
#include "foundation/ini_file.h"
#include "foundation/keepers.h"
#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"
#include "foundation/registry_file.h"
#include "foundation/routes.h"
#include "foundation/streams.h"
#include "foundation/zstream.h"
#include "objmodel/decl_keeper.h"
#include "objmodel/om_addresses.h"
#include "objmodel/tests/keeper_declaration.h"
#include "storage/file_blob_store.h"
#include "storage/journal.h"
#include "storage/unitary_journal.h"
#include "storage/unitary_store.h"
#include "platform/codepage.h"
#include "script/value_stream.h"
#include "platform/file_io.h"
#include "platform/soft_registrar.h"
#include "platform/struct_storage.h"
#include "platform/tests/file_test_support.h"
#include "values/atoms.h"
#include "values/date_atoms.h"
#include "values/jpeg_codec.h"
#include "values/kx_bitmap.h"
#include "values/path_atoms.h"
#include "values/typed_values.h"
#include "scenario/toolbars.h"
#include "scenario/design_menu.h"
#include "scenario/form_plugin.h"
#include "scenario/sc_entity_tree.h"
#include "scenario/tests/entity_tree_world.h"
#include "scenario/ds_selection_stream.h"
#include "foundation/cell_streams.h"
#include "scenario/data_value_formula.h"
#include "scenario/distributed_maker.h"
#include "scenario/tests/transport_pair.h"
#include "scenario/transport.h"
#include "scenario/error_snap.h"
#include "scenario/record_xml.h"
#include "scenario/form_load_options.h"
#include "dataparts/dp_attr.h"
#include "dataparts/dp_tree.h"
#include "scenario/setting_structs.h"
#include "values/component_saver.h"

using namespace kx;
namespace fs = std::filesystem;

namespace {

fs::path gRoot;

void Put(const std::string& target, const std::string& name, std::string_view bytes) {
  kx::testing::WriteFileBytes(gRoot / target / ("seed-" + name), bytes);
}

std::string Bytes(const TCell* cell) {
  return cell ? std::string(reinterpret_cast<const char*>(cell), GetCellSize(cell)) : std::string();
}

std::string FileBytes(const std::string& name) { return kx::testing::ReadFileBytes(platform::ToOsPath(name)); }

// A compact container: an INT, a STR, a nested NODE with a FLOAT and a GUID, a ROUTE cell.
TCellPtr SampleObject(uint32_t headerSize) {
  TObjectPtr o(CreateObject(CELL_OBJECT, headerSize));
  TRoutePtr r1(MakeRoute({1})), r2(MakeRoute({2})), r31(MakeRoute({3, 1})), r33(MakeRoute({3, 3})),
      r4(MakeRoute({4}));
  SetObjectCell(o.get(), r1.get(), MakeIntCell(42));
  SetObjectCell(o.get(), r2.get(), MakeStrCell("Привет, мир"_cp));
  SetObjectCell(o.get(), r31.get(), MakeFloatCell(3.25L));
  const uint8_t guid[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  SetObjectCell(o.get(), r33.get(), MakeGUIDCell(static_cast<const void*>(guid)));
  SetObjectCell(o.get(), r4.get(), MakeRouteCell(r31.get()));
  return TCellPtr(CompactObjectCopy(o.get()));
}

void Cells() {
  std::vector<TCellPtr> cells;
  cells.emplace_back(MakeIntCell(-7));
  cells.emplace_back(MakeStrCell("строка"_cp));
  cells.emplace_back(MakeFloatCell(-1.5L));
  cells.emplace_back(MakeBoolCell(-1));
  const uint8_t flags[3] = {1, 2, 3};
  cells.emplace_back(MakeFlagsCell(flags, 3));
  TRoutePtr r(MakeRoute({1, 2, 3}));
  cells.emplace_back(MakeRouteCell(r.get()));
  cells.emplace_back(MakeRectCell(TRect{1, 2, 30, 40}));
  cells.emplace_back(CreateCell(CELL_NONE, nullptr, 0));
  cells.emplace_back(SampleObject(0));
  cells.emplace_back(ZipCell(cells[1].get()));
  std::string all;
  for (size_t i = 0; i < cells.size(); ++i) {
    Put("cell_stream", "cell" + std::to_string(i), Bytes(cells[i].get()));
    Put("hex_cell", "cell" + std::to_string(i), CellToHex(cells[i].get()));
    all += Bytes(cells[i].get());
  }
  Put("cell_stream", "all", all);
}

void Containers() {
  // Steering bytes after the block: route lengths and ids, then change operations.
  const std::string steer("\x01\x00\x01\x01\x02\x02\x00\x02\x02\x01\x03\x01\x00\x00\x01\x02\x02\x03\x01\x02", 20);
  TCellPtr o = SampleObject(0);
  Put("obj_container", "object", Bytes(o.get()) + steer);
  TCellPtr h = SampleObject(6);
  Put("obj_container", "header", Bytes(h.get()) + steer);
  TObjectPtr empty(CreateObjectCell(0));
  Put("obj_container", "empty", Bytes(empty.get()) + steer);

  TObjMaker m;
  m.SetInt(1, 7);
  m.SetStr(2, "запись"_cp);
  m.WriteValues(3, {1, "два", true});
  m.Enter(4);
  m.SetInt(2, 99);
  m.Leave();
  m.SaveToFile("record.kxo");
  Put("obj_maker", "record", FileBytes("record.kxo"));
  Put("obj_container", "record", FileBytes("record.kxo") + steer);
  Put("obj_maker", "object", Bytes(o.get()));
}

void Compressed() {
  {
    auto z = TZCompressionStream::CreateFile("empty.kxz", 2);
    z->Finish();
  }
  Put("zstream", "empty", FileBytes("empty.kxz"));
  {
    auto z = TZCompressionStream::CreateFile("text.kxz", 3);
    z->WriteString(std::string("KxZL stream text, repeated, repeated, repeated ") + std::string(200, 'x'));
  }
  Put("zstream", "text", FileBytes("text.kxz"));
  TCellPtr o = SampleObject(0);
  TCellPtr zipped(ZipCell(o.get()));
  Put("zstream", "zipped-cell",
      std::string(kKxZLSignature) + std::string(reinterpret_cast<const char*>(GetCellData(zipped.get())),
                                                GetCellDataSize(zipped.get())));
}

void IndexKeepers() {
  // Plain children, two levels deep.
  auto plain = TContainerIndexKeeper::CreateNew();
  plain->SetValue(1, TKxVariant(7));
  plain->SetValue(2, TKxVariant("ключ"_cp));
  plain->EnterChild(1, 2);
  plain->SetValue(1, TKxVariant(2.5));
  plain->EnterChild(2, 1);
  plain->SetValue(2, TKxVariant(true));
  plain->LeaveChild();
  plain->LeaveChild();
  plain->SaveToFile("plain.kxo");
  Put("index_keeper", "plain", FileBytes("plain.kxo"));
  // Compressed children of the top record, one with a plain child of its own.
  auto zipped = TContainerIndexKeeper::CreateNew();
  zipped->SetChildMode(1);
  zipped->SetValue(1, TKxVariant(1));
  zipped->EnterChild(1, 1);
  zipped->SetValue(1, TKxVariant("первый"_cp));
  zipped->LeaveChild();
  zipped->EnterChild(1, 3);
  zipped->SetValue(2, TKxVariant(int64_t(-5)));
  zipped->EnterChild(1, 1);
  zipped->WriteBuffer(1, "raw", 3);
  zipped->LeaveChild();
  zipped->LeaveChild();
  zipped->SaveToFile("zipped.kxo");
  Put("index_keeper", "zipped", FileBytes("zipped.kxo"));
}

void Registry() {
  {
    TRegistryFile f("kx.kxr", 0);
    if (!f.Open()) std::fprintf(stderr, "kx.kxr: %s\n", f.LastError().c_str());
  }
  Put("registry_file", "empty", FileBytes("kx.kxr"));
  {
    TRegistryFile f("kx.kxr", 0);
    f.Open();
    const uint32_t root = f.Root();
    const uint32_t k = f.WalkPath(root, "Config\\Store\\Main", true).KeyBlock;
    const std::string_view s = "значение"_cp;
    f.WriteValue(k, "Text", rkString, s.data(), static_cast<uint32_t>(s.size()));
    const int32_t n = 1234;
    f.WriteValue(k, "Count", rkInteger, &n, 4);
    TCellPtr cell(MakeIntCell(5));
    f.WriteValue(k, "Cell", rkBuffer, cell.get(), GetCellSize(cell.get()));
    const std::string link = "other.kxr";
    f.WriteValue(root, "Link", kRegLinkKind, link.data(), static_cast<uint32_t>(link.size()));
    for (int i = 0; i < 20; ++i) {  // a second key block
      const std::string name = "v" + std::to_string(i);
      f.WriteValue(root, name, rkInteger, &i, 4);
    }
    f.RemoveEntry(root, "v3");
  }
  Put("registry_file", "keys", FileBytes("kx.kxr"));
  {
    // Keys three deep, a sub-key of two key blocks, and holes in the free list left by deletes.
    std::remove(platform::ToOsPath("kx.kxr").c_str());
    TRegistryFile f("kx.kxr", 0);
    f.Open();
    const uint32_t root = f.Root();
    const uint32_t a = f.WalkPath(root, "A\\B\\C", true).KeyBlock;
    const uint32_t b = f.WalkPath(root, "A\\B", false).KeyBlock;
    for (int i = 0; i < 18; ++i) {
      const std::string name = "n" + std::to_string(i);
      const std::string value(static_cast<size_t>(i * 3), static_cast<char>('a' + i));
      f.WriteValue(b, name, i % 2 ? rkString : rkBuffer, value.data(), static_cast<uint32_t>(value.size()));
    }
    const int32_t n = 7;
    f.WriteValue(a, "deep", rkInteger, &n, 4);
    f.WalkPath(root, "D\\E", true);
    for (int i = 0; i < 18; i += 4) f.DeleteEntry(b, "n" + std::to_string(i), nullptr);
    f.DeleteEntry(root, "D", nullptr);
    const std::string link = "other.kxr";
    f.WriteValue(a, "Link", kRegLinkKind, link.data(), static_cast<uint32_t>(link.size()));
  }
  Put("registry_file", "tree", FileBytes("kx.kxr"));
}

void Ini() {
  TIniFile ini;
  ini.WriteString("Main", "Name", "Кестровань"_cp);
  ini.WriteInteger("Main", "Count", 12);
  ini.WriteBool("Main", "Flag", true);
  ini.WriteString("Paths", "Data", "c:\\Data\\Base");
  ini.WriteString("Paths", "Quoted", "\" spaced \"");
  Put("ini_config", "ini", ini.GetText());
  Put("ini_config", "comments", "; comment\r\n[A]\r\nx = 1\r\nx=2\r\n\r\n[a]\r\ny='q'\r\nnoequals\r\n[B\r\nz=\r\n");
}

void Atoms() {
  InitAtomUnit();
  RegisterAtomCellClasses();
  std::vector<std::unique_ptr<TAtomValue>> atoms;
  auto add = [&](const TAtomClass& c, std::string_view text) {
    auto a = c.Create();
    a->SetText(text);
    atoms.push_back(std::move(a));
  };
  add(TAtomLogic::Class, "true");
  auto addData = [&](const TAtomClass& c, uint8_t code) {
    auto a = c.Create();
    a->SetData(&code, 1);
    atoms.push_back(std::move(a));
  };
  addData(TAtomDayOfWeek::Class, 2);
  addData(TAtomMonthOfYear::Class, 10);
  add(TAtomString::Class, "строка атома"_cp);
  add(TAtomFloat::Class, "-12,5");
  add(TAtomDate::Class, "29.02.2024");
  add(TAtomTime::Class, "23:59:58");
  atoms.push_back(TAtomPath::Class.Create());
  atoms.push_back(TAtomString::Class.Create());  // empty
  for (size_t i = 0; i < atoms.size(); ++i) {
    TCellPtr cell(WriteAtomValueToRecord(atoms[i].get()));
    Put("atom_cells", "atom" + std::to_string(i),
        std::string(reinterpret_cast<const char*>(GetCellData(cell.get())), GetCellDataSize(cell.get())));
  }
  const char* texts[] = {"29.02.2024", "9:05:00", "1.1.2024 10:20:30", "1.1.2024..31.12.2024", "true",
                         "ложь", "3,14", "-0.5", "12abc", "text", "", "31.12.1899", "00:00"};
  for (size_t i = 0; i < std::size(texts); ++i) Put("atom_text", "text" + std::to_string(i), FromUtf8(texts[i]));
  Put("atom_text", "day", atoms[1]->GetText());
  Put("atom_text", "month", atoms[2]->GetText());
}

// A JPEG stream of w x h with 1, 3 or 4 (CMYK, Adobe-inverted) components, baseline or progressive.
std::string RawJpeg(int w, int h, int components, bool progressive) {
  return EncodeJpegRows(w, h, 80, TJpegLayout{components, progressive, true}, [&](int y, uint8_t* row) {
    for (int i = 0; i < w * components; ++i) row[i] = static_cast<uint8_t>(i * 11 + y * 5);
  });
}

// A JPEG image cell of width x height x frames around a given stream.
std::string JpegCell(int width, int height, int frames, const std::string& stream) {
  TKxBitmap b;
  b.Width = width;
  b.Height = height;
  b.FrameCount = frames;
  b.Flags = kImageJpeg;
  b.FromJPEG(stream);
  TCellPtr cell(b.ToCell());
  return Bytes(cell.get());
}

// An image cell with byte i of frame f set to i * step + f * frameStep.
TCellPtr PatternCell(int width, int height, int frames, uint8_t flags, int step, int frameStep) {
  TKxBitmap b;
  b.Width = width;
  b.Height = height;
  b.FrameCount = frames;
  b.Flags = flags;
  if (frames > 1) {
    b.Speed = frames == 2 ? 5 : 2;
    b.Mode = kAnimLoop;
  }
  for (int f = 0; f < frames; ++f) {
    uint8_t* p = b.FramePixels(f);
    for (int i = 0; i < b.FrameBytes(); ++i) p[i] = static_cast<uint8_t>(i * step + f * frameStep);
  }
  return TCellPtr(b.ToCell());
}

// Picture files: bitmaps and PNGs of both depths, and icons holding a bitmap with its mask or a PNG.
kx::TPicture SeedPicture(int w, int h, int bits) {
  kx::TPicture p;
  p.Allocate(w, h, bits);
  for (size_t i = 0; i < p.Pixels.size(); ++i) p.Pixels[i] = static_cast<uint8_t>(i * 37 + (i % 4 == 3 ? 90 : 0));
  return p;
}

std::string SeedIcon(int w, int h, std::string_view image) {
  std::string f = {0, 0, 1, 0, 1, 0, static_cast<char>(w), static_cast<char>(h), 0, 0, 1, 0, 32, 0};
  f += std::string(8, '\0');
  EncodeFixed32(f.data() + 14, static_cast<uint32_t>(image.size()));
  EncodeFixed32(f.data() + 18, 22);
  return f + std::string(image);
}

void PictureFiles() {
  Put("bmp_file", "rgb", kx::EncodeBmp(SeedPicture(5, 3, 24)));
  Put("bmp_file", "alpha", kx::EncodeBmp(SeedPicture(4, 4, 32)));
  Put("png_file", "rgb", kx::EncodePng(SeedPicture(5, 3, 24)));
  Put("png_file", "alpha", kx::EncodePng(SeedPicture(4, 4, 32)));
  // An icon's bitmap: the file's bitmap without its 14-byte file header, twice as tall, with a mask.
  std::string dib = kx::EncodeBmp(SeedPicture(4, 4, 32)).substr(14);
  EncodeFixed32(dib.data() + 8, 8);
  dib += std::string(16, '\x0f');
  Put("ico_file", "bitmap", SeedIcon(4, 4, dib));
  Put("ico_file", "png", SeedIcon(4, 4, kx::EncodePng(SeedPicture(4, 4, 32))));
}

void Images() {
  TCellPtr pixels = PatternCell(3, 2, 2, 0, 1, 100);
  Put("image_cells", "pixels", Bytes(pixels.get()));
  Put("image_cells", "pixels-alpha", Bytes(PatternCell(4, 4, 1, kImageAlpha, 13, 0).get()));
  Put("image_cells", "jpeg", Bytes(PatternCell(8, 8, 1, kImageJpeg, 7, 0).get()));
  Put("image_cells", "jpeg-frames", Bytes(PatternCell(8, 4, 3, kImageJpeg, 5, 60).get()));
  Put("image_cells", "jpeg-progressive", JpegCell(16, 8, 2, RawJpeg(16, 16, 3, true)));
  Put("image_cells", "jpeg-grey", JpegCell(8, 8, 1, RawJpeg(8, 8, 1, false)));
  Put("image_cells", "jpeg-cmyk", JpegCell(8, 8, 1, RawJpeg(8, 8, 4, false)));
  Put("image_cells", "jpeg-cmyk-progressive", JpegCell(8, 8, 1, RawJpeg(8, 8, 4, true)));

  TKxImageAddress address;
  SetImageAddress(address, 3, "Кот"_cp);
  TCellPtr a(MakeImageAddressCell(address));
  Put("image_cells", "address", Bytes(a.get()));

  TKxImageResource resource;
  resource.Width = 30;
  resource.Height = 20;
  resource.Parts.push_back({TRect{0, 0, 500, 1000}, TCellPtr(CloneCell(pixels.get()))});
  resource.Parts.push_back({TRect{500, 0, 1000, 1000}, nullptr});
  TCellPtr r(MakeImageResourceCell(resource));
  Put("image_cells", "resource", Bytes(r.get()));
}

void Templates() {
  const char* pairs[][2] = {
      {"<|s|AAA-000|>", "abc123"},       {"|s|Aa#%*0\\|", "Zy1-text5"},
      {"x |n2|990.00| y", "-12,345"},    {"|n|999 990.00|", "1234,5"},
      {"$ |n|9a9| z", "42"},              {"|d|D MM CY h:m:s|", "5.3.2024 9:05:00"},
      {"|d|D.M.CY|", "29.02.2024"},       {"|d|h:m|", "23:59"},
      {"Сумма: |n|990.00| руб.", "3"},    {"", "plain text"},
  };
  for (size_t i = 0; i < std::size(pairs); ++i)
    Put("templates", "pair" + std::to_string(i), FromUtf8(std::string(pairs[i][0]) + "\n" + pairs[i][1]));
}

void JobReplies() {
  auto reply = [](int32_t code, std::initializer_list<TMakerValue> params) {
    TObjMaker m;
    m.SetInt(1, code);
    m.WriteValues(2, params);
    TCellPtr c(m.ExtractObject(true));
    return Bytes(c.get());
  };
  Put("job_pipe", "pause", reply(7, {"J1", 0}));
  Put("job_pipe", "pause-resume-cancel", reply(7, {"J1", 0}) + reply(7, {"J1", 1}) + reply(7, {"J1", 2}));
  Put("job_pipe", "other", reply(7, {"J2", 2}) + reply(3, {"J1", "text", 5}) + reply(7, {"J1", 0}));
  Put("job_pipe", "cut", reply(7, {"J1", 0}) + reply(7, {"J1", 2}).substr(0, 10));
}

void ImageTexts() {
  const char* texts[] = {"res>ok", "list:new", "base::::down2", "a:b:c:d:e:f:g", "sys>a:res>ok:col>x", "ok", ":::"};
  for (size_t i = 0; i < std::size(texts); ++i) Put("image_text", "text" + std::to_string(i), texts[i]);
}

void XMLKeepers() {
  TXMLFileKeeper doc("seed.xml");
  auto root = doc.GetRoot();
  auto item = root->AddChild("Объект"_cp);
  item->SetAttribute("a", TKxVariant(12));
  item->SetAttribute("Имя"_cp, TKxVariant("Склад"_cp));
  item->SetChildValue("Дата"_cp, TKxVariant::FromDate(45000.5));
  item->AddChild("B")->SetValue(TKxVariant(true));
  root->AddChild("C")->SetValue(TKxVariant(-0.5));
  TMemoryStream out;
  doc.SaveToStream(out);
  Put("xml_keeper", "utf8", out.View());
  Put("xml_keeper", "cp1251", "<?xml version=\"1.0\" encoding=\"windows-1251\"?><Top a=\""_cp.data() +
                                  std::string("Дом"_cp) + "\">text<X/>tail<!-- c --></Top>");
}

// Records in their XML form: every value kind, empty fields, a nested list and a record inside an object
// cell, and a container with header data that only the hex form carries.
void RecordXmlTexts() {
  TObjMaker inner;
  inner.SetStr(1, "вложенная"_cp);
  inner.Enter(2);
  inner.SetInt(1, 2);
  inner.Leave();
  TObjMaker m;
  m.SetStr(1, "Товар \"А\"\r\n\\"_cp);
  m.SetInt(3, -5);
  m.SetBool(4, true);
  m.SetCell(5, MakeFloatCell(1.0L / 3));
  m.Enter(6);
  m.SetCell(1, MakeFloatCell(std::numeric_limits<long double>::denorm_min()));
  m.SetCell(2, inner.ExtractObject(true));
  m.Leave();
  const uint8_t guid[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  m.SetCell(7, MakeGUIDCell(static_cast<const void*>(guid)));
  PObject withHeader = CreateObject(CELL_OBJECT, 2);
  TRoutePtr one(MakeRoute({1}));
  SetObjectCell(withHeader, one.get(), MakeIntCell(1));
  CompactObject(withHeader);
  m.SetCell(8, withHeader);
  TCellPtr record(m.ExtractObject(true));
  Put("record_xml", "record", RecordToXML(record.get()));
  TObjMaker empty;
  TCellPtr emptyRecord(empty.ExtractObject(true));
  Put("record_xml", "empty", RecordToXML(emptyRecord.get()));
  Put("record_xml", "point-version", "<?xml version=\"1.0\"?><KxObject Version=\"1.0\"><Node><Value Type=\"5\">0</Value>"
                                     "</Node><Object/><Value Type=\"7\">-INF</Value></KxObject>");
}

// Metadata files: the keeper declaration written (version 3) and hand-built records of versions 0 to 2,
// each behind the selector byte of fuzz/decl_keeper.cpp (0xFF: read the version as stored).
void DeclKeepers() {
  auto put = [](const std::string& name, uint8_t selector, TContainerIndexKeeper& keeper) {
    TCellPtr raw(keeper.ExtractObject());
    TCellPtr compact(CompactObjectCopy(raw.get()));
    Put("decl_keeper", name, std::string(1, static_cast<char>(selector)) + Bytes(compact.get()));
  };
  testing::TKeeperDeclaration source;
  for (uint8_t selector : {uint8_t(0xFF), uint8_t(0x83)}) {
    auto keeper = TContainerIndexKeeper::CreateNew();
    TomDeclarationKeeper().Write(*source.Decl, *keeper);
    put("v3-" + std::to_string(selector), selector, *keeper);
  }
  for (int32_t version : {0, 1, 2}) {
    auto keeper = testing::HandBuiltKeeper(version);
    put("v" + std::to_string(version), 0xFF, *keeper);
  }
}

// Metadata files for the upgrade target (fuzz/upgrade_metadata.cpp): the keeper declaration behind
// selectors that claim versions 0, 1, 7, 12 and 14 with IdvSavePosition, and 14 with Idvlock too.
void UpgradeMetadataSeeds() {
  testing::TKeeperDeclaration source;
  auto keeper = TContainerIndexKeeper::CreateNew();
  TomDeclarationKeeper().Write(*source.Decl, *keeper);
  TCellPtr raw(keeper->ExtractObject());
  TCellPtr compact(CompactObjectCopy(raw.get()));
  for (uint8_t selector : {uint8_t(0 << 2 | 2), uint8_t(1 << 2 | 2), uint8_t(7 << 2 | 2), uint8_t(12 << 2 | 2),
                           uint8_t(14 << 2 | 2), uint8_t(14 << 2 | 3)})
    Put("upgrade_metadata", "v" + std::to_string(selector >> 2) + "-" + std::to_string(selector & 3),
        std::string(1, static_cast<char>(selector)) + Bytes(compact.get()));
}

// Value cells of every address class (payload only, as atom_cells takes it).
void AddressCells() {
  RegisterOMAddrClasses();
  std::vector<std::unique_ptr<TOMAddr>> values;
  auto type = std::make_unique<TOMTypeAddr>(32);
  type->AddStep(5, 0);
  type->AddStep(7, 2);
  values.push_back(std::move(type));
  values.push_back(std::make_unique<TOMAttrAddr>(32, 5, 1));
  values.push_back(std::make_unique<TOMSocketAddr>(32, 5, 2));
  auto old = std::make_unique<TOMFormAddrOld>(32, 1);
  old->Text = "Персона"_cp;
  values.push_back(std::move(old));
  values.push_back(TOMDObjAddr::Create(1234));
  values.push_back(std::make_unique<TOMVarAddr>(9));
  values.push_back(std::make_unique<TOMFormAddr>(32, StringToGUID("{01234567-89AB-CDEF-0123-456789ABCDEF}")));
  for (const auto& v : values) {
    TCellPtr cell(TCustomValue::SaveToCell(v.get()));
    Put("atom_cells", "address-" + std::to_string(v->GetClassId()),
        std::string(reinterpret_cast<const char*>(GetCellData(cell.get())), GetCellDataSize(cell.get())));
  }
}

// Containers of the structured storage: empty, a few entries in folders, one with replaced and deleted
// data waiting for compacting.
void StructStorages() {
  const std::string name = "seed.stg";
  {
    platform::TStructuredStorage s;
    s.Initialize(name, platform::TStorageMode::Create);
  }
  Put("struct_storage", "empty", FileBytes(name));
  {
    platform::TStructuredStorage s;
    s.Initialize(name, platform::TStorageMode::Create);
    s.WriteFile("\\Forms_conf.kxo", Bytes(SampleObject(0).get()));
    s.WriteFile("\\Forms\\12\\res\\0102030405060708090A0B0C0D0E0F10.kxo", "resource");
    s.CreateFolder("\\Forms\\12\\history");
  }
  Put("struct_storage", "entries", FileBytes(name));
  {
    platform::TStructuredStorage s;
    s.Initialize(name, platform::TStorageMode::ReadWrite);
    s.WriteFile("\\Forms\\12\\res\\0102030405060708090A0B0C0D0E0F10.kxo", "second version");
    s.Delete("\\Forms\\12\\history");
  }
  Put("struct_storage", "dead_bytes", FileBytes(name));
}

// Records with value cells (class id 77, 4 data bytes) in fields, in a NODE, in a nested record, and
// the same record zipped.
void ValueCellRecords() {
  auto value = [](int32_t n) {
    uint8_t payload[5] = {77};
    std::memcpy(payload + 1, &n, 4);
    return CreateCell(CELL_ROUTE, payload, 5);
  };
  TObjMaker inner;
  inner.SetCell(1, value(3));
  TObjMaker rec;
  rec.SetCell(1, value(1));
  rec.Enter(2);
  rec.SetCell(1, value(2));
  rec.SetStr(2, "text");
  rec.Leave();
  rec.SetCell(3, inner.ExtractObject(true));
  TRoutePtr route(MakeRoute({1, 2}));
  rec.SetCell(4, MakeRouteCell(route.get()));
  TCellPtr plain(rec.ExtractObject(true));
  Put("value_cells", "record", Bytes(plain.get()));
  TCellPtr zipped(ZipCell(plain.get()));
  Put("value_cells", "zipped", Bytes(zipped.get()));
}

// The older form stores: a form record, a configuration's property record and a conversion map.
void OldFormStores() {
  TObjMaker form;
  form.SetStr(1, "card");
  form.SetCell(2, TCustomValue::SaveToCell(std::make_unique<TOMFormAddrOld>(32, 1).get()));
  TCellPtr record(form.ExtractObject(true));
  Put("old_form_store", "record", Bytes(record.get()));
  TFROldConfiguration conf;
  conf.Name = "Конф"_cp;
  conf.GUID = "A";
  conf.ParentGUID = "Forms";
  TCellPtr confCell(conf.SaveToCell());
  Put("old_form_store", "configuration", Bytes(confCell.get()));
  TConvertMap map;
  TGUID guid;
  for (int i = 0; i < 16; ++i) guid.Bytes[i] = static_cast<uint8_t>(i);
  map.Add(32, 1, 70, guid);
  map.Add(33, 4, 71, guid);
  TObjMaker mapRecord;
  map.SaveToRecord(mapRecord);
  TCellPtr mapCell(mapRecord.ExtractObject(true));
  Put("old_form_store", "conv_map", Bytes(mapCell.get()));
}

// Scripts of the language, as the tests of the script library write them (Windows-1251 text).
void Scripts() {
  const char* scripts[] = {
      "1 + 2 * 3; 1 - 2 - 3; NOT $a = $b; $a AND NOT $b; -$a * 2; (1 + 2) * 3",
      "$x := 1; ( $x := 2; $y := 3 ); IF ISNIL($y) THEN $x ELSE \"нет\"",
      "FOREACH [1, 2, 3] DO (IF $CUR = 2 THEN BREAK; $RESULT := $CUR)",
      "$i := 0; WHILE $i < 3 DO ($i := $i + 1; CONTINUE)",
      "FUNC FIB(N) (NEWVAR(\"n\", N); IF $n < 2 THEN $n ELSE FIB($n - 1) + FIB($n - 2)); FIB(20)",
      "FUNC G() (RETURN(1); 2); G(); USE SYSTEM; SYSTEM::MOD(B: 7, 3)",
      "(* block (* nested *) *) // line\r\n%{1.2:3} = %{ 1 }; \"a\\rb\\n\\\"\"; 1.5 <> -2; [1,,2]; 1 *) + 2",
      "ISEMPTY(\"\") OR FALSE AND ERROR(\"x\"); 5 + \"x\"; MOD(-7, 3) / 2 >= 1 <= 3 > 0 < 1",
      "if $c then (break) else continue; while $c do (BREAK); IF $a 1",
  };
  for (size_t i = 0; i < std::size(scripts); ++i) Put("script_parser", "script" + std::to_string(i), FromUtf8(scripts[i]));
}

// Script values as the value stream writes them: nothing, each atom kind, nested lists.
void ScriptValues() {
  auto atom = [](std::unique_ptr<TAtomValue> a) -> TValue* { return new TValueAtom(std::move(a)); };
  auto list = [](std::initializer_list<TValue*> items) {
    auto* l = new TValueListSimple();
    for (TValue* item : items) l->Add(item);
    return l;
  };
  TValueRef values[] = {
      TValueRef(nullptr),
      TValueRef(atom(std::make_unique<TAtomString>("строка"_cp))),
      TValueRef(list({atom(std::make_unique<TAtomString>("ab")), nullptr, list({})})),
      TValueRef(list({atom(std::make_unique<TAtomLogic>(true)), atom(std::make_unique<TAtomFloat>(-2.5L)),
                      atom(std::make_unique<TAtomDate>(738000)), list({list({atom(std::make_unique<TAtomFloat>(1))})})})),
  };
  for (size_t i = 0; i < std::size(values); ++i) {
    TCellPtr cell(ScriptValueToCell(values[i].get()));
    Put("script_value_stream", "value" + std::to_string(i),
        std::string_view(reinterpret_cast<const char*>(GetCellData(cell.get())), GetCellDataSize(cell.get())));
  }
}

// An object bank with two records and a free run; a journal bank with three transactions, closed in
// the plain layout and in the allocated layout of banks written before, and one of those left open as a
// crash leaves it (a fourth record appended without its (90,8), zero bytes of the allocation after it).
void StoreBanks() {
  TKxSParams params;
  params.ClusterSize = 64;
  params.ClustersByBank = 1024;
  TKxsCommunicator comm(params);
  comm.DBGuid("{01234567-89AB-CDEF-0123-456789ABCDEF}");
  {
    TKxObjBank bank("00001.kxo", comm);
    TCellPtr a(SampleObject(20)), b(SampleObject(20));
    SetObjectHeaderID(a.get(), 1);
    SetObjectHeaderID(b.get(), 2);
    bank.WriteObject(a.get(), 1, 0, 1);
    bank.WritePrefix(4, {3, kFreeRunCrc, kFreeRunId});
    bank.WriteObject(b.get(), 7, 0, 2);
    bank.Close(2);
  }
  Put("bank_file", "two-records", FileBytes("00001.kxo"));
  fs::create_directories(platform::ToOsPath("journal"));
  {
    TKxsTransactBlock journal("journal", comm);
    for (uint32_t id = 1; id <= 3; ++id) {
      TCellPtr t(SampleObject(20));
      SetObjectHeaderID(t.get(), id);
      journal.Append(id, t.get(), true, false);
    }
    journal.CloseAll(3);
  }
  std::string three = FileBytes("journal/00001.kxj");
  Put("journal_bank", "three", three);
  three.replace(100, 1, "2");  // the allocated layout: the records end with the one (90,8) names
  Put("journal_bank", "three-allocated-layout", three);
  {
    TKxTransactBank bank("journal/open.kxj", comm);
    for (uint32_t id = 1; id <= 4; ++id) {
      TCellPtr t(SampleObject(20));
      SetObjectHeaderID(t.get(), id);
      bank.Append(id, t.get(), id <= 3);
    }
  }
  std::string open = FileBytes("journal/open.kxj");
  open.replace(100, 1, "2");
  open.resize(2048, '\0');  // the allocation's zero bytes after the records
  Put("journal_bank", "open-allocated", open);
}

// The unitary store: {u32 data length, u32 "Objs.dat" length, data, "Objs.dat", "Lists.dat"} of a store
// with two objects and a list over two commits, closed and as a crash leaves it (the commits after the
// last checkpoint, the index unreliable); and its journal of three records.
void UnitaryStores() {
  fs::create_directories(platform::ToOsPath("unitary"));
  auto packStore = [] {
    const std::string data = FileBytes("unitary/SDataStore.kxb"), objs = FileBytes("unitary/Objs.dat");
    std::string packed(8, '\0');
    EncodeFixed32(packed.data(), uint32_t(data.size()));
    EncodeFixed32(packed.data() + 4, uint32_t(objs.size()));
    return packed + data + objs + FileBytes("unitary/Lists.dat");
  };
  {
    TUnitaryStore store("unitary/SDataStore.kxb");
    TUnitaryTransactStore journal("unitary/STransactStore.kxt");
    uint32_t version = 0;
    for (const std::vector<uint32_t>& ids : {std::vector<uint32_t>{1, 0x7FFFFFFF}, std::vector<uint32_t>{2, 1}}) {
      for (uint32_t id : ids) {
        TCellPtr o(SampleObject(12));
        SetObjectHeaderID(o.get(), id);
        WriteObjectVersioned(store, id, o.get());
      }
      store.Commit();
      TCellPtr t(SampleObject(20));
      SetObjectHeaderID(t.get(), ++version);
      journal.AppendTransaction(version, t.get(), false);
    }
    TCellPtr t(SampleObject(20));
    SetObjectHeaderID(t.get(), 3);
    journal.AppendTransaction(3, t.get(), false);
    Put("unitary_store", "crash-tail", packStore());
  }
  Put("unitary_store", "two-commits", packStore());
  Put("unitary_journal", "three", FileBytes("unitary/STransactStore.kxt"));
}

// Socket frames as the client sends them: the first cell, cells among keep-alives, a damaged header and
// a frame cut short.
void SocketFrames() {
  TCellPtr first(MakeStrCell("client"));
  TCellPtr object(SampleObject(0));
  TCellPtr bare(CreateCell(11, nullptr, 0));
  const std::string keepAlive(4, '\0');
  Put("socket_frames", "first-cell", Bytes(first.get()));
  Put("socket_frames", "cells-and-keep-alives",
      keepAlive + Bytes(object.get()) + keepAlive + keepAlive + Bytes(bare.get()) + Bytes(first.get()));
  Put("socket_frames", "bad-header", Bytes(first.get()) + std::string("\x02\x00\x00\x64", 4) + "xyz");
  const std::string whole = Bytes(object.get());
  Put("socket_frames", "cut-frame", keepAlive + whole.substr(0, whole.size() / 2));
}

// Operation sequences of the service states target: (operation, argument) byte pairs, the operations
// numbered as the target reads them (0 read, 1 write, 2 temporary, 3 nested write, 4 nested temporary,
// 5 close, 6 get, 7 put, 8 delete, 9 new ID, 10 apply, 11 reset, 12 lock, 13 write pass, 14 free).
void ServiceStateSequences() {
  const std::vector<std::vector<uint8_t>> seqs = {
      {0, 0, 6, 1, 1, 0, 6, 0x81, 7, 2, 10, 0, 5, 0, 6, 1, 5, 0, 13, 0},           // commit under a reader
      {1, 0, 3, 0, 7, 3, 10, 0, 5, 0, 8, 1, 10, 0, 5, 0, 13, 0},                   // nested write applied
      {2, 0, 4, 0, 8, 2, 10, 0, 5, 0, 9, 1, 7, 6, 12, 0, 12, 1, 5, 0},             // temporary states
      {0, 0, 1, 0, 7, 0, 10, 0, 5, 0, 1, 0, 7, 0, 10, 0, 5, 0, 1, 0, 10, 0, 5, 0}, // the ring fills
      {1, 0, 4, 0, 3, 0, 7, 4, 14, 0, 11, 0, 5, 0, 5, 0},                          // a nested state freed
  };
  for (size_t i = 0; i < seqs.size(); ++i)
    Put("service_states", "ops" + std::to_string(i),
        std::string_view(reinterpret_cast<const char*>(seqs[i].data()), seqs[i].size()));
}

// Device command envelopes: a receipt request, a reply with its results, lists of several classes, an
// unknown class and an envelope of another code; the same cells serve the client's reply reader and the
// server's request reader.
void DeviceCommands() {
  StartKxAdapterCustomUnit();
  StartKxCmdServerUnit();
  StartKxShtrihMFrkAdapterUnit();
  const std::string device = std::string("штрих-м фрк"_cp);
  auto envelope = [&](TKxAdapterCommands& list, int32_t code) {
    TCmd cmd(code, MakeDeviceBody(device, list.SaveToCell()), {});
    TCellPtr cell(cmd.SaveToCell());
    return Bytes(cell.get());
  };
  auto both = [&](const std::string& name, const std::string& bytes) {
    Put("device_reply", name, bytes);
    Put("dev_server_request", name, bytes);
  };
  TKxAdapterCommands receipt;
  receipt.Add(std::make_unique<kxa::TFRDC_SetPassword>(30));
  receipt.Add(std::make_unique<kxa::TFRDC_Salecheque>(1, 125000, 2.0, 250000, std::string("Хлеб"_cp),
                                                      std::string("Спасибо"_cp), "", "", 0u));
  both("receipt", envelope(receipt, kCmdToDevice));
  receipt.Items(2).ResultCode = 0;
  receipt.Items(2).ResultText = std::string("Ошибок нет"_cp);
  static_cast<kxa::TFRDC_Salecheque&>(receipt.Items(2)).KPKDate = 46372;
  static_cast<kxa::TFRDC_Salecheque&>(receipt.Items(2)).KPKTime = 0.5;
  both("receipt-answered", envelope(receipt, kCmdToDevice));
  TKxAdapterCommands many;
  for (int32_t i = 0; i < TkxaCommands().GetCount(); ++i)
    many.Add(std::unique_ptr<TKxAdapterCommand>(static_cast<TKxAdapterCommand*>(TkxaCommands().GetItem(i).CreatePlain())));
  both("every-class", envelope(many, kCmdToDevice));
  TKxAdapterCommands none;
  both("empty", envelope(none, kCmdToDevice));
  both("code-7", envelope(none, 7));
  TKxAdapterCommands unknown;
  unknown.Add(std::make_unique<TKxAdapterCommand>());
  both("unknown-class", envelope(unknown, kCmdToDevice));
  EndKxShtrihMFrkAdapterUnit();
  EndKxCmdServerUnit();
  EndKxAdapterCustomUnit();
}

}  // namespace

// Check-out lists as the file blob store writes them, and one with damaged lines among good ones.
void CheckOutLists() {
  TKxFileBlobStore store("blobroot");
  store.Start();
  for (int i = 0; i < 3; ++i) store.GetBlob(store.AddBlob(TKxFileBlobValue("v"), 1, 0))->CheckOut(7 + i, 0);
  store.Stop();
  Put("checkout_list", "list", FileBytes("blobroot/checkedout.txt"));
  Put("checkout_list", "damaged", CheckOutListLine(5, 9) + "\r\n0004->0001\r\n0000000000x->00000000002\n" +
                                      CheckOutListLine(-1, 4294967295u));
}

// Toolbar layout records written by the toolbar manager: none, and a docked and a floating toolbar.
void ToolbarRecords() {
  TComponent owner(nullptr);
  TSCToolbarManager manager(nullptr);
  auto* spacer = new TSpacerTool(&owner);
  manager.RegisterTool(spacer);
  TCellPtr empty(manager.SaveTo());
  Put("toolbar_record", "empty", Bytes(empty.get()));
  auto* docked = new TSCToolbar(nullptr);
  manager.AddToolbar(docked);
  docked->SetCaption("Панель"_cp);
  docked->SetHostName("T");
  TToolLink::Create(spacer, docked);
  TToolLink::Create(spacer, docked)->SetFlag(true);
  auto* floating = new TSCToolbar(nullptr);
  manager.AddToolbar(floating);
  floating->SetHideWhenEmpty(true);
  floating->SetFloatRect({10, 20, 110, 60});
  TToolLink::Create(spacer, floating);
  TCellPtr two(manager.SaveTo());
  Put("toolbar_record", "two-toolbars", Bytes(two.get()));
}

// Entity trees of the test entity classes: a root alone, and a root with a control record, a master and
// its follower, a child keeping per-user settings and a grandchild; the second also as a clipboard copy.
void EntityTreeRecords() {
  test::RegisterTreeTestClasses();
  test::TTestEntitySession session;
  auto* root = new test::TTreeTestEntity(session.SessionComponent());
  root->SetName("Root");
  const auto save = [&](const std::string& name, uint32_t flags) {
    TObjMaker record;
    SaveEntityTree(record, *root, flags);
    TCellPtr cell(record.ExtractObject(true));
    Put("entity_tree", name, Bytes(cell.get()));
  };
  save("root", 0);
  root->SetUserHint("Подсказка"_cp);
  root->BuildControl();
  root->Control()->Caption = "Форма"_cp;
  auto* master = new test::TTreeTestEntity(root);
  master->SetName("Master");
  master->SetParentEntity(root);
  master->SetEditStop(true);
  auto* settings = new test::TTreeTestSettingsEntity(root);
  settings->SetParentEntity(root);
  settings->SetGUID(NewGUID());
  settings->Link().Follow(master);
  auto* grandchild = new test::TTreeTestOtherEntity(settings);
  grandchild->SetParentEntity(settings);
  save("tree", 0);
  save("clipboard", kEntityTreeClipboard);
  EndClientClassLists();
}

// Form resources: a small tree zipped as the form plugins store it, the same record unzipped, and a
// zipped cell that holds no record.
void FormResourceRecords() {
  test::RegisterTreeTestClasses();
  test::TTestEntitySession session;
  auto* root = new test::TTreeTestFormEntity(session.SessionComponent());
  root->SetName("Form");
  auto* child = new test::TTreeTestEntity(root);
  child->SetName("Label");
  child->SetParentEntity(root);
  TObjMaker record(TObjMaker::CreateWith, true, kFormResourceRecordType, true);
  SaveEntityTree(record, *root, 0);
  TObjectPtr compact(record.ExtractObject(true));
  TCellPtr zipped(ZipCell(compact.get()));
  Put("form_resource", "zipped-tree", Bytes(zipped.get()));
  Put("form_resource", "plain-tree", Bytes(compact.get()));
  TCellPtr text(MakeStrCell("no record"));
  TCellPtr zippedText(ZipCell(text.get()));
  Put("form_resource", "zipped-text", Bytes(zippedText.get()));
  EndClientClassLists();
}

// Design menu configurations: kinds 0 and 2 with a group, configured captions and icons.
void DesignMenuRecords() {
  TDesignMenuConfig config;
  auto kind0 = std::make_unique<TDesignMenuItem>();
  TDesignMenuItem& group = kind0->AddItem();
  group.Caption = "Группа"_cp;
  group.Icon = "folder";
  group.AddItem().ActionName = "PlaceAction";
  TDesignMenuItem& own = kind0->AddItem();
  own.ActionName = "ShowDSProps";
  own.Caption = "Источники"_cp;
  config.SetMenu(0, std::move(kind0));
  config.SetMenu(2, std::make_unique<TDesignMenuItem>());
  TCellPtr cell(config.MakeCell());
  Put("design_menu_record", "two-kinds", Bytes(cell.get()));
  TDesignMenuConfig empty;
  TCellPtr none(empty.MakeCell());
  Put("design_menu_record", "empty", Bytes(none.get()));
}

// The designer's property templates as the plugin stores them: two templates (one with a chosen value
// of each common cell kind, one empty) and the empty list.
void PropTemplateLists() {
  props::TTemplateList list;
  auto first = std::make_unique<props::TComValues>();
  first->Name = "Заголовок"_cp;
  first->Add(std::make_unique<props::TPropValue>("3718E3D2CC1D4FA5AD8E9068F0A681BB", MakeIntCell(0xFF), true));
  first->Add(std::make_unique<props::TPropValue>("33E0A432470645899A715CE075C5FD5B", MakeStrCell("a"), false));
  first->Add(std::make_unique<props::TPropValue>("CE2D29AF832442C384A9ACD7DA542A68", MakeBoolCell(-1), true));
  list.Add(std::move(first));
  list.Add(std::make_unique<props::TComValues>());
  TCellPtr cell(list.MakeCell());
  Put("prop_template_list", "two-templates", Bytes(cell.get()));
  props::TTemplateList empty;
  TCellPtr none(empty.MakeCell());
  Put("prop_template_list", "empty", Bytes(none.get()));
}

// Messages as two joined transports send them: a post, a call, its error answer, a distributed
// record's single change and batch; the batch cells alone seed the record's batch target.
void TransportMessages() {
  test::TTransportPair p;
  p.Server.RegisterHandler("DS", [](int32_t, TObjMaker&, TObjMaker*) { throw EKxException(std::string("Нет"_cp), true); });
  p.Server.RegisterHandler("S", [](int32_t, TObjMaker& request, TObjMaker* reply) {
    if (reply) reply->SetStr(1, request.GetStr(2));
  });
  TDistributedMaker client, server;
  client.SetTransport(&p.Client);
  client.SetLocalName("M");
  client.SetRemoteName("M");
  server.SetTransport(&p.Server);
  server.SetLocalName("M");
  p.Client.Post("DS", 3, {7, true, "текст"_cp});
  try {
    p.Client.Call("DS", 4, {});
  } catch (const EKxException&) {
  }
  p.Client.Call("S", 5, {1, "a"});
  client.SetInt(1, 5);
  client.Enter(3);
  client.SetStr(2, "b");
  client.Leave();
  client.BeginUpdate();
  client.SetInt(1, 6);
  client.Enter(3);
  client.SetInt(1, 1);
  client.Leave();
  client.ClearField(2);
  client.EndUpdate();
  p.Server.Pump();
  int i = 0;
  for (const auto& sent : {&p.Client.Sent, &p.Server.Sent})
    for (const TCellPtr& cell : *sent) Put("transport_message", "message" + std::to_string(i++), Bytes(cell.get()));
  for (const TCellPtr& cell : p.Client.Sent) {
    TObjMaker m(CloneCell(cell.get()), true);
    if (m.GetInt(kMsgCommand) != kRecordBatchCommand || m.GetStr(kMsgReceiver) != "M") continue;
    m.Enter(kMsgParams);
    Put("record_batch", "batch" + std::to_string(i++), Bytes(m.GetCell(1)));
  }
}

// Journal records written entry by entry (class ids and fields as the actions would write them).
void JournalRecords() {
  {
    auto record = TTransaction::CreateNew(1, 45000.25);
    Put("journal_record", "empty", Bytes(TObjectPtr(CompactObjectCopy(record->Container())).get()));
  }
  auto record = TTransaction::CreateNew(11, 45000.5);
  record->SetUser(7);
  auto entry = [](TActionList& list, int32_t classId, int32_t stamp, uint32_t field) {
    const int32_t i = list.Add(classId, stamp);
    uint8_t b[8] = {};
    std::memcpy(b, &field, 4);
    list.FieldPoint(i)->WriteDataKind(b, sizeof b, kFlagPresent, 1);
    return i;
  };
  entry(*record->List1, 5, 0, 3);
  const int32_t withNested = entry(*record->List1, 1, 0, 4);
  auto nested = record->List1->Nested(withNested);
  entry(*nested, 19, 0, 5);
  entry(*nested, 6, 0, 6);
  entry(*record->List1, 5, 11, 3);
  entry(*record->List2, 13, 0, 8);
  Put("journal_record", "lists", Bytes(TObjectPtr(CompactObjectCopy(record->Container())).get()));
}

// Stored objects of the view declaration (engine/tests/view_declaration.h), written through object views
// over their containers: a document with number, sum, two array elements, a period, an embedded
// address and references to a second document (its basis with a step into that one's address, and its
// parent); then steering bytes that read, step and copy.
void ObjectViewObjects() {
  testing::TViewDeclaration d;
  testing::TStoreUnitScope stores;
  TDataEngine engine;
  engine.SetMeta(new TMetaObj(d.Decl.get(), false), true);
  TSessionContext context(0, false);
  context.DataEngine = &engine;
  ThreadContext = &context;
  auto document = [&](uint32_t ido) {
    uint8_t header[32] = {};
    EncodeFixed32(header, ido);
    EncodeFixed32(header + 4, static_cast<uint32_t>(d.Doc->IDT));
    auto view = TStructValEx::CreateOnPoint(TAtomDataAddr::CreateForObject(ido), d.Doc,
                                            HDSPPtr::CreateOver(CreateObjectWithHeader(header), true));
    auto write = [&](int32_t ida, std::unique_ptr<TAtomValue> atom, int32_t element = 0) {
      TAtomVal value(std::move(atom), nullptr);
      view->WriteValue(ida, element, &value);
    };
    write(kIdaType, std::make_unique<TAtomFloat>(d.Doc->IDT));
    write(testing::kDocNumber, std::make_unique<TAtomString>("N" + std::to_string(ido)));
    write(testing::kDocSum, std::make_unique<TAtomFloat>(ido * 1.5L));
    write(testing::kDocLines, std::make_unique<TAtomFloat>(1), 1);
    write(testing::kDocLines, std::make_unique<TAtomFloat>(3), 3);
    const int32_t days[2] = {738000, 738031};
    write(testing::kDocPeriod, TAtomRange::CreateFromData(TAtomDate::Class, days, sizeof days));
    write(testing::kDocPosted, std::make_unique<TAtomLogic>(ido % 2 == 0));
    auto address = TStructValEx::CreateDetached(nullptr, d.Address);
    TAtomVal type(std::make_unique<TAtomFloat>(d.Address->IDT), nullptr);
    address->WriteValue(kIdaType, 0, &type);
    TAtomVal city(std::make_unique<TAtomString>("Город"_cp), nullptr);
    address->WriteValue(testing::kAddressCity, 0, &city);
    view->WriteValue(testing::kDocAddress, 0, address.get());
    return view;
  };
  auto first = document(11);
  auto second = document(12);
  auto basis = TAtomDataAddr::CreateForObject(12);
  basis->Add(testing::kDocAddress, 0);
  basis->SetRelation(2);
  TAtomVal basisValue(std::move(basis), nullptr);
  first->WriteValue(testing::kDocBasis, 0, &basisValue);
  TAtomVal parent(TAtomDataAddr::CreateForObject(12), nullptr);
  first->WriteValue(testing::kDocParent, 0, &parent);
  auto bytes = [](TStructValEx& view) { return Bytes(TObjectPtr(CompactObjectCopy(view.GetPoint()->GetContainer())).get()); };
  // (operation, IDA, element) triples: reads of every attribute, steps into the address and through
  // the references, texts, copies.
  std::string steer;
  for (int ida = 1; ida <= 14; ++ida) steer += std::string{char(0), char(ida), char(ida == 9 ? 1 : 0)};
  steer += std::string("\x01\x08\x00\x01\x0e\x00\x02\x08\x00\x02\x05\x00\x03\x00\x00\x04\x00\x00"
                       "\x05\x00\x00\x06\x08\x00\x07\x0e\x00\x07\x04\x00\x03\x00\x00", 33);
  Put("object_views", "two-documents", bytes(*first) + bytes(*second) + steer);
  Put("object_views", "one-document", bytes(*second) + steer);
  ThreadContext = nullptr;
}

// Lists kept inside an object at slot 1 of a container: numbers keyed by numbers with a run of equal
// keys, and strings without key; the steering covers every operation of the target.
void ListViewObjects() {
  testing::TViewDeclaration d;
  TStartup startup;
  RegisterEngineLibrary(startup);
  std::string steer;
  for (int op = 0; op < 16; ++op) steer += static_cast<char>(op | (op % 4) << 4);
  auto seed = [&](const std::string& name, uint8_t form, const std::function<void(TInnerListVal&)>& fill) {
    HDSPPtr root(true);
    std::unique_ptr<THDSPoint> at = root.CreateChild(1, 0);
    std::unique_ptr<TInnerListVal> list = TInnerListVal::CreateOnPoint(at, true);
    list->Type = form & 4 ? d.Types().GetNumberType() : d.Types().GetStringType();
    if (form & 1) list->KeyType = d.Types().GetNumberType();
    fill(*list);
    Put("list_views", name, Bytes(TObjectPtr(CompactObjectCopy(root.GetContainer())).get()) +
                                std::string(1, static_cast<char>(form)) + steer);
  };
  seed("keyed-numbers", 5, [](TInnerListVal& list) {
    for (int k : {3, 1, 2, 2, 5}) {
      TAtomFloat key(k);
      list.Insert(&key, TAtomFloat(k * 10));
    }
  });
  seed("keyless-strings", 0, [](TInnerListVal& list) {
    for (const char* v : {"p", "q", "r"}) list.Insert(nullptr, TAtomString(v));
  });
}

// Saved form-load options: an empty tree, a class with a form and a forbidden kind, and a hand-made
// tree with a child of another class and a slot of the fifth kind.
void FormLoadOptionsRecords() {
  RegisterOMAddrClasses();
  StartFormLoadOptionsUnit();
  {
    TFormLoadOptions empty;
    TCellPtr cell(empty.SaveToCell());
    Put("form_load_options", "empty", Bytes(cell.get()));
  }
  {
    TFormLoadOptionsPtr tree = TFormLoadOptions::CreateForClass(TOMTypeAddr(32));
    tree->Forms().SetForm(1, std::make_unique<TOMFormAddr>(32, StringToGUID("{01234567-89AB-CDEF-0123-456789ABCDEF}")));
    tree->Forms().SetAllowed(3, false);
    TCellPtr cell(tree->SaveToCell());
    Put("form_load_options", "class", Bytes(cell.get()));
  }
  TObjMaker m;
  auto putClass = [&](int32_t idt) {
    TOMTypeAddr address(idt);
    m.Enter(1);
    TComponentSaver::StoreValue(m, "ClassAddr", TCustomValue::SaveToCell(&address));
    m.Leave();
  };
  putClass(32);
  m.EnterPath({3, 1}, true);
  putClass(33);
  TOMFormAddr form(33, StringToGUID("{76543210-89AB-CDEF-0123-456789ABCDEF}"));
  m.Enter(2);
  m.SetCell(5, TCustomValue::SaveToCell(&form));
  TCellPtr hand(m.ExtractObject(true));
  Put("form_load_options", "child", Bytes(hand.get()));
  EndFormLoadOptionsUnit();
}

// Selection settings: two options (the first with a form, the second with the second flag), one option
// whose attribute has a path, and visible arrays (the source count byte first, then the raw cell).
void SettingRecords() {
  RegisterOMAddrClasses();
  auto option = [](int32_t idt, int32_t ida, bool withForm) {
    auto o = std::make_unique<TSettingOption>();
    o->SetType(std::make_unique<TOMTypeAddr>(idt));
    o->SetAttribute(std::make_unique<TOMAttrAddr>(idt, ida, 0));
    if (withForm) {
      auto form = std::make_unique<TSettingForm>();
      form->SetType(std::make_unique<TOMTypeAddr>(idt));
      form->SetForm(std::make_unique<TOMFormAddr>(idt, StringToGUID("{01234567-89AB-CDEF-0123-456789ABCDEF}")));
      form->Number = 1;
      o->AddForm(std::move(form));
    }
    return o;
  };
  {
    TSettingOptions options;
    auto first = option(33, 7, true);
    first->FirstFlag = true;
    options.Add(std::move(first));
    auto second = option(32, 5, false);
    second->SecondFlag = true;
    options.Add(std::move(second));
    TCellPtr cell(options.MakeCell());
    Put("setting_options", "two", Bytes(cell.get()));
  }
  {
    TSettingOptions options;
    options.Add(option(33, 7, false));
    auto pathed = std::make_unique<TOMAttrAddr>(32, 5, 0);
    pathed->AddStep(6, 0);
    auto second = option(32, 5, false);
    second->SetAttribute(std::move(pathed));
    options.Add(std::move(second));
    TCellPtr cell(options.MakeCell());
    Put("setting_options", "path", Bytes(cell.get()));
  }
  TDSVisibleArray array;
  array.Items = {{0, true}, {1, false}, {2, true}};
  TCellPtr cell(array.MakeCell());
  Put("ds_visible_array", "three", std::string(1, '\x03') + std::string(Bytes(cell.get())));
  Put("ds_visible_array", "unchecked", std::string(1, '\xFF') + std::string(Bytes(cell.get())));
}

// Form override files and form export files: a resource with addresses in a nested record, a list and
// a nested object cell, beside a route cell; the override file as the container and zipped, the export
// file with the same resource in UID form.
void FormFiles() {
  RegisterOMAddrClasses();
  auto resource = [](bool uidForm) {
    TOMTypeAddr type(32);
    type.AddStep(5, 0);
    TOMAttrAddr attr(33, 7, 0);
    TOMFormAddr form(32, StringToGUID("{01234567-89AB-CDEF-0123-456789ABCDEF}"));
    for (TOMAddr* a : std::initializer_list<TOMAddr*>{&type, &attr, &form})
      if (uidForm) a->Text = "\"Персона\""_cp;
    TObjMaker inner;
    inner.SetCell(1, TCustomValue::SaveToCell(&attr));
    TObjMaker m;
    m.SetCell(1, TCustomValue::SaveToCell(&type));
    m.SetStr(2, "Кнопка"_cp);
    m.Enter(3);
    m.Enter(2);
    m.SetCell(1, TCustomValue::SaveToCell(&form));
    m.LeaveLevels(2);
    m.SetCell(4, inner.ExtractObject(true));
    TRoutePtr route(MakeRoute({7, 9}));
    m.SetCell(5, MakeRouteCell(route.get()));
    return TCellPtr(m.ExtractObject(true));
  };
  TCellPtr plain = resource(false);
  Put("form_override_file", "container", Bytes(plain.get()));
  TCellPtr zipped(ZipCell(plain.get()));
  Put("form_override_file", "zipped", Bytes(zipped.get()));
  TObjMaker file;
  file.SetStr(1, "Карточка"_cp);
  file.SetInt(2, 1);
  file.SetInt(3, 1);
  file.SetCell(4, resource(true).release());
  file.SetStr(5, "{5A1C0E7E-1111-2222-3333-444455556666}");
  TCellPtr kxf(file.ExtractObject(true));
  Put("form_export_file", "form", Bytes(kxf.get()));
}

// Error report records: a whole report with a picture, one with only a caption, and one whose time
// field has the wrong size.
void ErrorSnapRecords() {
  TErrorSnap whole = TErrorSnap::CreateEmpty();
  whole.Caption = "Ошибка"_cp;
  whole.Text = LogTailBlock("Client", "14.12.2026 08:00:00.000 #1 Debug: boom\r\n");
  whole.Time = 46370.25;
  const char picture[] = "\xFF\xD8\xFF\xE0 not a whole picture \xFF\xD9";
  whole.SetScreenShot(CreateCell(CELL_NONE, picture, sizeof picture - 1));
  TCellPtr cell(whole.MakeCell());
  Put("error_snap", "whole", Bytes(cell.get()));
  TObjMaker caption;
  caption.SetStr(kSnapCaption, "Ошибка"_cp);
  TCellPtr small(caption.ExtractObject(true));
  Put("error_snap", "caption", Bytes(small.get()));
  TObjMaker shortTime;
  shortTime.SetStr(kSnapCaption, "x");
  shortTime.SetCell(kSnapTime, CreateCell(CELL_NONE, "1234", 4));
  TCellPtr bad(shortTime.ExtractObject(true));
  Put("error_snap", "short-time", Bytes(bad.get()));
}

// Filter records: a literal formula with brackets and a unary operator, and a comparison of an
// attribute reference (with an outgoing function) with a variable reference.
void FilterRecords() {
  TDSFilter literals;
  literals.SetText("not (1 > 2) and (\"a\" = \"b\" or 3 <= 4)");
  TCellPtr first(literals.SaveToRecord());
  Put("ds_filter_record", "literals", Bytes(first.get()));
  TDSFilter refs;
  auto root = std::make_unique<TDataFormulaItem>();
  root->Kind = TCustomFormulaItem::kOperator;
  root->Operator = refs.FindOperator(">=");
  auto left = std::make_unique<TDataFormulaItem>();
  left->SetRef(std::make_unique<TOMAttrAddr>(37, 8, 0));
  left->OutFunc = 3;
  auto right = std::make_unique<TDataFormulaItem>();
  right->SetRef(std::make_unique<TOMVarAddr>(1));
  root->SetLeft(std::move(left));
  root->SetRight(std::move(right));
  refs.SetRoot(std::move(root));
  TCellPtr second(refs.SaveToRecord());
  Put("ds_filter_record", "references", Bytes(second.get()));
}

// Software registrar state files: a new registrar, and one with a shift and a receipt open.
void SoftRegistrarStates() {
  Put("soft_registrar_state", "new", platform::EncodeSoftRegistrarState({}));
  platform::TSoftRegistrarState s;
  s.ShiftOpen = s.ReceiptOpen = s.HasLastDocument = true;
  s.ShiftNumber = 3;
  s.DocumentNumber = 0x102;
  s.KPKNumber = 7;
  s.ReceiptSales = 2;
  s.ShiftReceipts = 5;
  s.ReceiptTotal = 123450;
  s.ShiftSalesTotal = 0x10000;
  s.CashInDrawer = 1;
  s.GrandTotal = 2;
  s.ShiftOpenedAt = 46371.5;
  s.ClockOffsetSeconds = -1;
  Put("soft_registrar_state", "open-receipt", platform::EncodeSoftRegistrarState(s));
}

// Parameter records of the data-source commands (first byte: the command's place in the target's table,
// second: 0 a call, 1 a post; 2 picks the list data source), and refresh streams of (number, selection).
void DataSourceCommands() {
  auto record = [](const std::function<void(TObjMaker&)>& fill) {
    TObjMaker r;
    fill(r);
    TObjectPtr o(r.ExtractObject(true));
    return Bytes(o.get());
  };
  auto seed = [&](const std::string& name, uint8_t place, uint8_t flags, const std::function<void(TObjMaker&)>& fill) {
    Put("ds_commands", name, std::string{static_cast<char>(place), static_cast<char>(flags)} + record(fill));
  };
  const std::unique_ptr<TOMDObjAddr> objectAddr = TOMDObjAddr::Create(200);
  const TOMDObjAddr& object = *objectAddr;
  const TOMAttrAddr name(37, 5, 0);
  // Places in the target's table: 2 0, 6 3, 10 7, 13 10, 22 16, 24 18, 26 20, 100 23, 102 25.
  seed("goto", 7, 0, [&](TObjMaker& r) { r.SetCell(1, TCustomValue::SaveToCell(&object)); });
  seed("search", 10, 2, [&](TObjMaker& r) {
    r.SetCell(1, TCustomValue::SaveToCell(&name));
    r.SetStr(2, "N1");
  });
  seed("compute", 16, 0, [&](TObjMaker& r) {
    r.SetCell(1, TCustomValue::SaveToCell(&name));
    r.SetInt(2, 0);
  });
  seed("link-master", 18, 2, [&](TObjMaker& r) {
    r.SetBool(1, true);
    r.SetInt(2, 0);
    r.SetCell(3, TCustomValue::SaveToCell(&object));
  });
  seed("script", 20, 0, [&](TObjMaker& r) { r.SetStr(1, "1 + 1"); });
  seed("remove-link", 3, 3, [&](TObjMaker& r) { r.SetInt(1, 0); });
  seed("create", 23, 0, [&](TObjMaker& r) { r.SetInt(1, 0); });
  seed("refresh", 25, 0, [&](TObjMaker& r) {
    r.Enter(1);
    r.SetInt(1, 1);
    r.SetInt(2, 2);
    r.Leave();
    r.SetBool(2, true);
  });
  TCellWriteStream stream;
  for (int32_t n : {2, 1, 7}) {
    WriteStreamInt(stream, n);
    TDSSelection selection;
    selection.SetRowCount(2);
    selection.SequenceNumber = n;
    selection.GetRow(0).Main().SetAddr(TOMDObjAddr::Create(200));
    selection.GetRow(1).SetValue(1, MakeStrCell("x"));
    selection.WriteTo(stream);
  }
  const TCellPtr bytes(stream.ExtractCell());
  Put("ds_refresh_stream", "three", std::string_view(reinterpret_cast<const char*>(GetCellData(bytes.get())),
                                                     GetCellDataSize(bytes.get())));
}

// Parameter records of the login endpoint's server commands and of "SrvApp" (first byte: the place in the
// target's table 2, 3, 7, 8, 9, 10, SrvApp 2, SrvApp 3; second: bit 0 authorised first, bit 1 a post).
void LoginServerCommands() {
  auto seed = [](const std::string& name, uint8_t place, uint8_t flags, const std::function<void(TObjMaker&)>& fill) {
    TObjMaker r;
    fill(r);
    TObjectPtr o(r.ExtractObject(true));
    Put("login_server", name, std::string{static_cast<char>(place), static_cast<char>(flags)} + std::string(Bytes(o.get())));
  };
  seed("authorize", 0, 0, [](TObjMaker& r) {
    r.SetStr(1, "clerk");
    r.SetStr(2, "clerk-pass");
    r.SetInt(3, 0x78D3E34C);
  });
  seed("start-session", 1, 1, [](TObjMaker& r) {
    r.SetStr(1, "user");
    r.SetStr(2, "");
    r.SetInt(3, 2);
    r.SetInt(4, 7);
  });
  seed("file-list", 2, 1, [](TObjMaker&) {});
  seed("file-part", 3, 1, [](TObjMaker& r) {
    r.SetBool(1, false);
    r.SetStr(2, "meta\\MetaClient.xml");
    r.SetInt(3, 2);
    r.SetInt(4, 5);
  });
  seed("file-part-escape", 3, 1, [](TObjMaker& r) {
    r.SetBool(1, true);
    r.SetStr(2, "..\\..\\secret.txt");
    r.SetInt(3, 0);
    r.SetInt(4, 4);
  });
  seed("meta-check", 4, 0, [](TObjMaker& r) {
    r.SetStr(1, "{0}");
    r.SetStr(2, "");
  });
  seed("ping", 5, 0, [](TObjMaker&) {});
  seed("server-time", 7, 1, [](TObjMaker&) {});
}

// Data tree templates: a root with a label holding a recursive list with a text and an image field.
void TreeTemplateRecords() {
  RegisterOMAddrClasses();
  StartFormLoadOptionsUnit();
  if (!GlobalClassListStarted()) StartGlobalClassList();
  RegisterTreeTemplateClasses();
  {
    TDPTreeItemRoot root(nullptr);
    TCellPtr cell(root.SaveToCell());
    Put("tree_templates", "root", Bytes(cell.get()));
  }
  auto root = std::make_unique<TDPTreeItemRoot>(nullptr);
  auto label = std::make_unique<TDPTreeItemLabel>(nullptr);
  label->Text = "Группы"_cp;
  auto list = std::make_unique<TDPTreeItemDSList>(nullptr);
  list->SetDSIndex(2);
  list->SetDeleteEnabled(true);
  list->SetRecursiveRef(std::make_unique<TOMAttrAddr>(7, 3, 0));
  auto text = std::make_unique<TDPTextField>(nullptr);
  text->SetDataPart(std::make_unique<TDPAttr>(nullptr));
  text->SetTemplate("0.00");
  list->AddField(std::move(text));
  list->AddField(std::make_unique<TDPImageField>(nullptr));
  label->AddChild(std::move(list));
  root->AddChild(std::move(label));
  TCellPtr cell(root->SaveToCell());
  Put("tree_templates", "groups", Bytes(cell.get()));
  EndFormLoadOptionsUnit();
}

// Direct-selection requests (tasks with and without an address, a class the reader does not know) and
// ".kxs" map layouts (an empty map; one element with an object and a label record).
void DirectSelectionAndMapLayouts() {
  if (!ReaderTaskClasses().FindClassOrNil("TSingleReaderTask")) ReaderTaskClasses().Register<TSingleReaderTask>();
  const uint32_t ids[] = {5, 7};
  const uint32_t indexes[] = {0, 2};
  std::unique_ptr<TAtomPath> path = TAtomPath::CreateFromIds(ids, indexes);
  {
    TListDataReader reader(true);
    reader.AddTask(new TSingleReaderTask(TAtomDataAddr::CreateForObject(200).get(), path.get(), 0));
    reader.AddTask(new TSingleReaderTask(nullptr, path.get(), 12));
    TCellPtr request(reader.BuildRequest());
    Put("reader_request", "two-tasks", Bytes(request.get()));
  }
  {
    TObjMaker tasks;
    tasks.Enter(1);
    TComponentSaver::StoreValue(tasks, "_class", MakeStrCell("TOtherTask"));
    tasks.Leave();
    TObjMaker request;
    TComponentSaver::StoreValue(request, "tasks", tasks.ExtractObject(true));
    TCellPtr cell(request.ExtractObject(true));
    Put("reader_request", "unknown-class", Bytes(cell.get()));
  }
  const auto layout = [](bool withElement) {
    TObjMaker childs;
    if (withElement) {
      childs.Enter(1);
      TComponentSaver::StoreValue(childs, "GUID", MakeStrCell("{00000000-0000-0000-0000-00000000000B}"));
      std::unique_ptr<TOMDObjAddr> object = TOMDObjAddr::Create(7);
      TComponentSaver::StoreValue(childs, "ObjAddr_1", TCustomValue::SaveToCell(object.get()));
      TObjMaker label;
      TComponentSaver::StoreValue(label, "Color", MakeIntCell(0xFFFFFF));
      TComponentSaver::StoreValue(childs, "props", label.ExtractObject(true));
      childs.Leave();
    }
    TObjMaker record;
    TComponentSaver::StoreValue(record, "childs", childs.ExtractObject(true));
    TComponentSaver::StoreValue(record, "width", MakeIntCell(1234));
    TComponentSaver::StoreValue(record, "height", MakeIntCell(567));
    return TCellPtr(record.ExtractObject(true));
  };
  Put("kxs_file", "empty-map", Bytes(layout(false).get()));
  Put("kxs_file", "one-element", Bytes(layout(true).get()));
}

// Requests of the documents' channel (first byte: the command; second: bit 0 the second user), on the
// target's store of two documents, the second held by the first user.
void BlobServerRequests() {
  auto seed = [](const std::string& name, int32_t command, uint8_t user, std::initializer_list<TMakerValue> values) {
    TObjMaker r;
    r.WriteValues(0, values);
    TObjectPtr o(r.ExtractObject(true));
    Put("blob_server", name, std::string{static_cast<char>(command), static_cast<char>(user)} + std::string(Bytes(o.get())));
  };
  const auto content = [](std::string_view bytes) { return CreateCell(CELL_NONE, bytes.data(), bytes.size()); };
  seed("info", kBlobCmdInfo, 0, {int32_t{1}});
  seed("create", kBlobCmdCreate, 0, {std::string("dir/new.txt"), content("new")});
  seed("modify", kBlobCmdGetVersion, 1, {int32_t{1}, int32_t{0}, kBlobModeModify});
  seed("old-version", kBlobCmdGetVersion, 0, {int32_t{2}, int32_t{1}, kBlobModeView});
  seed("store-held", kBlobCmdStore, 0, {int32_t{2}, content("changed")});
  seed("store-not-holder", kBlobCmdStore, 1, {int32_t{2}, content("changed")});
  seed("rollback", kBlobCmdRollback, 0, {int32_t{1}, int32_t{1}, int32_t{102}});
  seed("rename", kBlobCmdRename, 1, {int32_t{1}, std::string("..")});
  seed("take-over", kBlobCmdTakeOver, 1, {int32_t{2}});
  seed("stray-id", kBlobCmdRelease, 0, {int32_t{9}});
  seed("list-held", kBlobCmdListHeld, 0, {int32_t{0}});
}

// Rows of the data import as the client half sends them: a new document with its number, the root
// made current and its number written, an empty record, and one holding an action the server refuses.
void ImportApplyRecords() {
  testing::TViewDeclaration d;
  TStartup startup;
  RegisterEngineLibrary(startup);
  auto put = [](const std::string& name, TTransaction& record) {
    Put("import_apply", name, Bytes(TObjectPtr(CompactObjectCopy(record.Container())).get()));
  };
  auto number = [](TTransaction& record, const char* text) {
    TActionSetAtomValue set;
    set.SetPath(testing::kDocNumber, 0);
    TAtomString value(text);
    set.SetBytes(TAtomValue::GetDataPtr(&value), TAtomValue::GetDataSize(&value));
    record.AddAction(*record.List1, set, 0);
  };
  {
    auto record = TTransaction::CreateNew(0, 0);
    TActionCreateNewObject create;
    create.IDT = d.Doc->IDT;
    record->AddAction(*record->List1, create, 0);
    number(*record, "N-1");
    put("new-document", *record);
  }
  {
    auto record = TTransaction::CreateNew(0, 0);
    TActionDObjSetCurrent current;
    current.Object = TAtomDataAddr::CreateForObject(kRootObjectId);
    record->AddAction(*record->List1, current, 0);
    number(*record, "root");
    put("write-over", *record);
  }
  {
    auto record = TTransaction::CreateNew(0, 0);
    put("empty", *record);
    TActionDObjDelete remove;
    remove.Object = TAtomDataAddr::CreateForObject(kRootObjectId);
    record->AddAction(*record->List1, remove, 0);
    put("refused-action", *record);
  }
}

// Scheme files: an empty scheme, and a tree of every kind with a pair of relation points.
// Import tasks over the table "goods.txt" the target puts in its folder: an empty task, one table with a
// unique column, a lookup table, a class and attribute addresses, a reference, and a deleted table.
void ImportTasks() {
  InitTableDriverUnit();
  RegisterOMAddrClasses();
  kx::testing::WriteFileBytes(platform::ToOsPath("goods.txt"),
                              "Code\tName\tGroup\r\n1\tFlour\tB\r\n2\tSalt\tA\r\n3\tSugar\tB\r\n");
  {
    TImportDataScheme empty;
    empty.SaveTask("empty.sdi");
    Put("import_task", "empty", FileBytes("empty.sdi"));
  }
  {  // the task's index lists go back before the unit frees their registry
    TImportDataScheme task;
    task.AddTableFromFile("goods.txt");
    TIDSTable* goods = task.Table(1);
    goods->Column(1)->SetBool(6, true);
    task.SaveTask("one.sdi");
    Put("import_task", "one-table", FileBytes("one.sdi"));
    task.AddLookupTable(*goods, *goods->Column(3));
    TOMTypeAddr type(40);
    goods->SetAddr(6, &type);
    TOMAttrAddr value(40, 5, 0);
    goods->Column(2)->SetAddr(5, &value);
    goods->Column(3)->SetInt(3, 2);
    goods->Column(3)->SetInt(4, 1);
    TOMAttrAddr link(40, 9, 0);
    link.AddStep(8, 0);
    task.Table(2)->Column(1)->SetAddr(5, &link);
    task.SaveTask("two.sdi");
    Put("import_task", "lookup-reference-addresses", FileBytes("two.sdi"));
    task.AddTableFromFile("goods.txt");
    task.DeleteTable(3);
    task.SaveTask("three.sdi");
    Put("import_task", "deleted-table", FileBytes("three.sdi"));
  }
  DoneTableDriverUnit();
}

// Export tasks: a new task, a task of two classes (one attribute through a reference) in the
// structured format with a folder, and one whose element names would lead out of the folder.
void ExportTasks() {
  InitTableDriverUnit();
  RegisterOMAddrClasses();
  {
    TExportDataScheme empty;
    empty.SaveTask("empty.sde");
    Put("export_task", "new-task", FileBytes("empty.sde"));
  }
  {
    TExportDataScheme task;
    task.SetFolder("out");
    task.SetDriverName(TBaseTableDriver::StaticDriverClass().DriverName);
    TEDSClass* goods = task.Class(task.AddClass(TOMTypeAddr(40), "goods"));
    goods->AddAttr(TOMAttrAddr(40, 5, 0), "name");
    TOMAttrAddr firm(40, 9, 0);
    firm.AddStep(8, 0);
    goods->AddAttr(firm, "firm");
    task.AddClass(TOMTypeAddr(41), "firms");
    task.SaveTask("two.sde");
    Put("export_task", "two-classes-path", FileBytes("two.sde"));
  }
  {
    TExportDataScheme task;
    task.AddClass(TOMTypeAddr(40), "..\\..\\escape");
    task.AddClass(TOMTypeAddr(41), "..");
    task.SaveTask("names.sde");
    Put("export_task", "unsafe-names", FileBytes("names.sde"));
  }
  DoneTableDriverUnit();
}

void SchemeFiles() {
  TKxschemeStdStore store;
  store.SetFolder(platform::WorkingFolder());
  TKxschemeManager manager;
  const auto save = [&](TKxSchemeElementCustom& root) {
    auto keeper = store.NewKeeper();
    root.WriteTo(store, *keeper);
    Put("scheme_file", root.Name, FileBytes(store.ResolvePath(root.Name)));
  };
  auto empty = manager.NewSchemeElement("empty");
  save(*empty);
  auto root = manager.NewSchemeElement("tree");
  auto* order = manager.PlaceElement(*root, manager.NewElement(skClass), nullptr);
  static_cast<TKxSchemeEntityClass&>(*order->Entity).IDT = 37;
  // The drawing item's properties: an empty compact record.
  order->VisualProps.reset(CreateCell(CELL_NONE, "\x0c\x00\x00\x64\x00\x00\x00\x00\x04\x00\x00\x00", 12));
  auto* client = manager.PlaceElement(*root, manager.NewElement(skClass), nullptr);
  static_cast<TKxSchemeEntityClass&>(*client->Entity).IDT = 35;
  auto* attr = manager.PlaceElement(*root, manager.NewElement(skAttr), client);
  static_cast<TKxSchemeEntityAttr&>(*attr->Entity).IDA = 5;
  auto begin = manager.NewElement(skRelationPoint1);
  auto end = manager.NewElement(skRelationPoint2);
  static_cast<TKxSchemeEntityCutomPoint&>(*begin->Entity).LinkedId = end->Id;
  static_cast<TKxSchemeEntityCutomPoint&>(*end->Entity).LinkedId = begin->Id;
  manager.PlaceElement(*root, std::move(begin), order);
  manager.PlaceElement(*root, std::move(end), client);
  manager.PlaceElement(*root, manager.NewTextElement(), nullptr);
  manager.PlaceElement(*root, manager.NewElement(skArrow), nullptr);
  auto ref = manager.NewElement(skSchemeRef);
  static_cast<TKxSchemeEntitySchemeRef&>(*ref->Entity).Target = "empty";
  manager.PlaceElement(*root, std::move(ref), nullptr);
  save(*root);
}

// Start texts with commands: typing, pasting, deleting and replacing over a script with a comment.
void ScriptEditorTyping() {
  const std::string start = "(* a\r\nb *) x := 1;\r\n%{P}";
  const std::string head = std::string(1, static_cast<char>(start.size())) + start;
  Put("syn_edit_typing", "type", head + std::string("\x00(\x00*\x07\x00z\x02\x03", 9));
  Put("syn_edit_typing", "paste", head + std::string("\x04\x00\x03\x01\x05*)\r\nq", 10));
  Put("syn_edit_typing", "select_replace", head + std::string("\x05\x00\x01\x00\x0A\x00!\x06x\xE9", 10));
}

int main(int argc, char** argv) {
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::printf("usage: fuzz_seeds <corpus folder>\nWrites the seed inputs of every fuzz target into "
                "<corpus folder>/<target>/.\n");
    return 0;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds <corpus folder>\n");
    return 2;
  }
  gRoot = fs::absolute(argv[1]);
  const fs::path scratch = fs::temp_directory_path() / ("kx-seeds-" + std::to_string(getpid()));
  fs::create_directories(scratch);
  platform::SetWorkingFolder(platform::Utf8ToCp1251(scratch.string()));
  int rc = 0;
  try {
    SocketFrames();
    DeviceCommands();
    Cells();
    Containers();
    Compressed();
    Registry();
    IndexKeepers();
    Ini();
    Atoms();
    Images();
    PictureFiles();
    JobReplies();
    Templates();
    ImageTexts();
    XMLKeepers();
    RecordXmlTexts();
    DeclKeepers();
    UpgradeMetadataSeeds();
    AddressCells();
    StructStorages();
    ValueCellRecords();
    OldFormStores();
    Scripts();
    StoreBanks();
    ScriptValues();
    CheckOutLists();
    UnitaryStores();
    ServiceStateSequences();
    ToolbarRecords();
    TransportMessages();
    JournalRecords();
    FormLoadOptionsRecords();
    TreeTemplateRecords();
    SettingRecords();
    ErrorSnapRecords();
    FormFiles();
    ListViewObjects();
    ObjectViewObjects();
    FilterRecords();
    EntityTreeRecords();
    FormResourceRecords();
    ScriptEditorTyping();
    DesignMenuRecords();
    PropTemplateLists();
    DataSourceCommands();
    LoginServerCommands();
    DirectSelectionAndMapLayouts();
    SchemeFiles();
    ImportTasks();
    ImportApplyRecords();
    ExportTasks();
    BlobServerRequests();
    SoftRegistrarStates();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fuzz_seeds: %s\n", ToUtf8(e.what()).c_str());
    rc = 1;
  }
  std::error_code ec;
  fs::remove_all(scratch, ec);
  return rc;
}
