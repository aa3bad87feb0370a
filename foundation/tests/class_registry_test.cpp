/*
 * Builds class lists from small throwaway classes and checks how they register, find and create.
 * Each class's static descriptor goes into a TClassList. Lookups then return that same descriptor,
 * so the tests compare addresses. Refusals surface as exceptions whose text is captured with
 * MessageOf. The last test uses the process-wide list, which has to be started before use and
 * ended afterwards.
 */
#include "foundation/class_registry.h"

#include <gtest/gtest.h>

#include "platform/tests/error_text.h"

#include <memory>

#include "foundation/errors.h"

namespace kx {
namespace {

class TB : public TObject {
  KX_CLASS(TB, TObject)
 public:
  using TVirtualConstructor = TB*(int tag);
  TB() = default;
  explicit TB(int tag) : tag(tag) {}
  int tag = 0;
};
class TA : public TB {
  KX_CLASS(TA, TB)
 public:
  using TB::TB;
};
class TC : public TB {
  KX_CLASS(TC, TB)
 public:
  using TB::TB;
};
class TFoo : public TObject {
  KX_CLASS(TFoo, TObject)
};
class TBar : public TObject {  // the name sorts between TA and TB
  KX_CLASS(TBar, TObject)
};

using testing::MessageOf;

std::string Names(const TClassList& list) {
  std::string s;
  for (int i = 0; i < list.GetCount(); ++i) s += list.GetItem(i).Name() + " ";
  return s;
}

TEST(ClassRegistry, KeepsNameOrderAndRefusesDuplicates) {
  TClassList list;
  // Registered as TB, TA, TC but listed as TA, TB, TC: the position comes from the name, not from
  // the order of registration.
  list.RegisterClasses({&TB::StaticClass(), &TA::StaticClass(), &TC::StaticClass()});
  EXPECT_EQ(Names(list), "TA TB TC ");
  list.Register<TFoo>();
  list.Register<TBar>();
  EXPECT_EQ(Names(list), "TA TB TBar TC TFoo ");
  EXPECT_EQ(MessageOf([&] { list.RegisterClass(TA::StaticClass()); }),
            std::string("Класс \"TA\" уже зарегистрирован"_cp));
  EXPECT_EQ(list.GetCount(), 5);
}

TEST(ClassRegistry, FindsExactNamesAndCreatesThroughTheBase) {
  TClassList empty;
  EXPECT_EQ(MessageOf([&] { empty.FindClass("TA"); }), std::string("Класс \"TA\" не зарегистрирован"_cp));
  TClassList list(&TB::StaticClass());
  list.Register<TA>();
  list.Register<TC>();
  EXPECT_EQ(&list.FindClass("TC"), &TC::StaticClass());
  // Lookup is case-sensitive. For an unknown name this form returns null, while FindClass raises.
  EXPECT_EQ(list.FindClassOrNil("tc"), nullptr);
  EXPECT_EQ(MessageOf([&] { list.FindClass("tc"); }), std::string("Класс \"tc\" не зарегистрирован"_cp));
  // Create passes 7 along the TVirtualConstructor signature declared in TB. TA can take it because
  // it inherits TB's constructors.
  std::unique_ptr<TB> made(list.FindClass("TA").Create<TB>(7));
  EXPECT_EQ(made->ClassName(), "TA");
  EXPECT_EQ(made->tag, 7);
  std::unique_ptr<TObject> plain(list.FindClass("TC").CreatePlain());
  EXPECT_TRUE(plain->Is<TC>());
}

TEST(ClassRegistry, AcceptsOnlyTheBaseAndItsDescendants) {
  TClassList list(&TB::StaticClass());
  list.Register<TB>();
  list.Register<TA>();
  EXPECT_EQ(MessageOf([&] { list.Register<TFoo>(); }),
            std::string("Попытка зарегистрировать класс \"TFoo\" в списке, котором разрешены наследники \"TB\""_cp));
  // An array stops at the failing class; the ones before it stay.
  TClassList partial(&TB::StaticClass());
  EXPECT_THROW(partial.RegisterClasses({&TC::StaticClass(), &TFoo::StaticClass(), &TA::StaticClass()}),
               EKxException);
  EXPECT_EQ(Names(partial), "TC ");
}

TEST(ClassRegistry, GlobalRegistryLivesBetweenStartAndEnd) {
  // Ending first gives a known state whichever test ran before.
  EndGlobalClassList();
  EXPECT_FALSE(GlobalClassListStarted());
  EXPECT_THROW(GlobalClassList(), EKxException);
  StartGlobalClassList();
  GlobalClassList().RegisterClasses({&TFoo::StaticClass(), &TA::StaticClass()});
  // With no base class set, the unrelated TFoo and TA can share the list.
  EXPECT_EQ(GlobalClassList().BaseClass(), nullptr);
  EXPECT_EQ(&GlobalClassList().FindClass("TFoo"), &TFoo::StaticClass());
  EndGlobalClassList();
  StartGlobalClassList();
  // Restarting yields an empty list, so earlier registrations do not carry over.
  EXPECT_EQ(GlobalClassList().GetCount(), 0);
  EndGlobalClassList();
}

}  // namespace
}  // namespace kx
