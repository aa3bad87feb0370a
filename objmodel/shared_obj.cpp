#include "objmodel/shared_obj.h"

#include "platform/codepage.h"

namespace kx {

TSharedObj* TSharedObj::CreateShared(const TSharedObj* other) {
  auto* holder = new TSharedObj();
  holder->ShareWith(other);
  return holder;
}

void TSharedObj::ShareWith(const TSharedObj* other) {
  if (other == this) return;  // sharing with itself keeps what it holds
  ReleaseShared();
  if (other != nullptr && other->cell_ != nullptr) {
    cell_ = other->cell_;
    ++cell_->Count;
  }
}

void TSharedObj::SetSharedObject(TObject* object) {
  if (GetSharedObject() != nullptr)
    throw Exception(std::string("Нельзя присвоить новый объект т.к. старый еще используется"_cp));
  ReleaseShared();  // an empty cell (nil object) is dropped before the new one is made
  cell_ = new TSharedCell{1, object};
}

void TSharedObj::ReleaseShared() {
  TSharedCell* cell = cell_;
  if (cell == nullptr) return;
  cell_ = nullptr;
  if (--cell->Count <= 0) {
    TObject* object = cell->Object;
    delete cell;
    delete object;
  }
}

}  // namespace kx
