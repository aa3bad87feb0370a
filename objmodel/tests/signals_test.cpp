/*
 * Exercises TSignal and TSignalConnections: who gets called, in what order, and what happens when
 * a subscriber or the signal itself disappears. Listeners append to one journal shared by the
 * fixture, so a single ordered list shows order, omissions and repeats together. Methods run
 * newest connection first, so expected lists read backwards from the order of the Connect calls.
 * The later tests change the list of connected methods, or free the signal, from inside a running
 * send.
 */
#include "objmodel/signals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/tests/error_text.h"

namespace kx {
namespace {

using testing::MessageOf;

// A subscriber that records each call as "<name>:<parameter>" in a shared journal.
class TListener : public TObject {
 public:
  TListener(std::string name, std::vector<std::string>& journal) : name_(std::move(name)), journal_(journal) {}
  void OnSignal(TComponent* sender, void* parameter) {
    lastSender = sender;
    // A non-null parameter is read as a std::string, so tests may pass only the address of one;
    // null is journalled as "nil".
    journal_.push_back(name_ + ":" + (parameter ? *static_cast<std::string*>(parameter) : "nil"));
  }
  void OnOther(TComponent*, void*) { journal_.push_back(name_ + ":other"); }
  TSignalMethod Method() { return SignalMethod<&TListener::OnSignal>(this); }
  TComponent* lastSender = nullptr;

 private:
  std::string name_;
  std::vector<std::string>& journal_;
};

class SignalTest : public ::testing::Test {
 protected:
  // Members are destroyed in reverse order, so owner_ comes first to go last and free signal_
  // then. For the same reason journal_ precedes the listeners that hold a reference to it.
  TComponent owner_{nullptr};
  TSignal* signal_ = new TSignal(&owner_);  // freed by its owner
  std::vector<std::string> journal_;
  TListener a_{"A", journal_}, b_{"B", journal_}, c_{"C", journal_};
};

TEST_F(SignalTest, SendsNewestFirstToAllOrOnlyOneObjectWithTheOwnerAsDefaultSender) {
  signal_->Connect(a_.Method());
  signal_->Connect(b_.Method());
  signal_->Connect(c_.Method());
  signal_->Connect(SignalMethod<&TListener::OnOther>(&b_));  // a second method of one object is allowed
  std::string p = "p";
  signal_->Emit(&p);
  EXPECT_EQ(journal_, (std::vector<std::string>{"B:other", "C:p", "B:p", "A:p"}));
  EXPECT_EQ(a_.lastSender, &owner_);

  journal_.clear();
  TComponent other(nullptr);
  // The second argument limits the send to one object, but both methods of b_ still run, newest
  // first.
  signal_->Send(&other, &b_, nullptr);
  EXPECT_EQ(journal_, (std::vector<std::string>{"B:other", "B:nil"}));
  EXPECT_EQ(b_.lastSender, &other);

  journal_.clear();
  signal_->Send(nullptr, nullptr, nullptr);  // nil sender becomes the owner
  EXPECT_EQ(c_.lastSender, &owner_);
}

TEST_F(SignalTest, ConnectingAMethodTwiceIsRefusedAndDisconnectRemovesIt) {
  signal_->Connect(a_.Method());
  EXPECT_TRUE(signal_->IsConnected(a_.Method()));
  EXPECT_FALSE(signal_->IsConnected(SignalMethod<&TListener::OnOther>(&a_)));
  EXPECT_FALSE(signal_->IsConnected(b_.Method()));
  // What may not repeat is the pair of object and method: OnOther of the same a_ is accepted on
  // the next line.
  EXPECT_EQ(MessageOf([&] { signal_->Connect(a_.Method()); }), "Повторное соединение сигнала к методу"_cp);
  signal_->Connect(SignalMethod<&TListener::OnOther>(&a_));
  signal_->Connect(b_.Method());
  // Drops both methods of a_ in one call, so the remaining connection can only be b_.
  signal_->DisconnectObject(&a_);
  EXPECT_FALSE(signal_->IsConnected(a_.Method()));
  EXPECT_TRUE(signal_->HasConnections());
  signal_->Disconnect(b_.Method());
  EXPECT_FALSE(signal_->HasConnections());
  signal_->Emit(nullptr);
  EXPECT_TRUE(journal_.empty());
}

TEST_F(SignalTest, LockingCollapsesSendsIntoOneNilSend) {
  struct Case {
    const char* what;
    int locks;
    std::vector<uint8_t> unlocks;  // the discard byte of each Unlock
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"three sends, Unlock(0)", 1, {0}, {"A:nil"}},
      {"three sends, Unlock(1)", 1, {1}, {}},
      {"nested locks send only at the last unlock", 2, {0, 0}, {"A:nil"}},
      {"the last unlock decides", 2, {0, 1}, {}},
  };
  // Connected once for all cases, since connecting again in the loop would be refused as a
  // duplicate.
  signal_->Connect(a_.Method());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    journal_.clear();
    for (int i = 0; i < c.locks; ++i) signal_->Lock();
    for (int i = 0; i < 3; ++i) signal_->Emit(nullptr);
    EXPECT_TRUE(journal_.empty());
    for (size_t i = 0; i < c.unlocks.size(); ++i) {
      // Only the final Unlock may deliver. With two locks and unlocks {0, 0}, the first leaves the
      // signal locked and the journal empty, and the second turns the three sends into one
      // "A:nil".
      if (i + 1 < c.unlocks.size()) {
        signal_->Unlock(c.unlocks[i]);
        EXPECT_TRUE(signal_->IsLocked());
        EXPECT_TRUE(journal_.empty());
      } else {
        signal_->Unlock(c.unlocks[i]);
      }
    }
    EXPECT_FALSE(signal_->IsLocked());
    // The pending bit must clear even when the send was discarded, or it would leak into the next
    // case.
    EXPECT_FALSE(signal_->IsPending());
    EXPECT_EQ(journal_, c.expected);
  }
}

TEST_F(SignalTest, ALockedSendWithAParameterRaisesAndKeepsThePendingBit) {
  signal_->Connect(a_.Method());
  std::string p = "p";
  signal_->Lock();
  EXPECT_EQ(MessageOf([&] { signal_->Emit(&p); }), "Передача параметра при заблокированном сигнале"_cp);
  // The refused send must leave no trace: otherwise the later Unlock would deliver a call nobody
  // successfully asked for.
  EXPECT_FALSE(signal_->IsPending());
  signal_->Emit(nullptr);
  EXPECT_EQ(MessageOf([&] { signal_->Emit(&p); }), "Передача параметра при заблокированном сигнале"_cp);
  // The nil send set the bit, and the second refusal must not erase it; Unlock(0) then delivers
  // exactly that one send.
  EXPECT_TRUE(signal_->IsPending());
  signal_->Unlock(0);
  EXPECT_EQ(journal_, (std::vector<std::string>{"A:nil"}));
}

// ---- connections ----

class TSubscriber : public TComponent {
 public:
  TSubscriber(std::vector<std::string>& journal, std::string name)
      : TComponent(nullptr), journal_(journal), name_(std::move(name)) {}
  void OnSignal(TComponent*, void*) { journal_.push_back(name_); }
  void OnOther(TComponent*, void*) { journal_.push_back(name_ + ":other"); }
  // Belongs to the subscriber and is freed along with it, which is what disconnects the
  // subscriber's methods from their signals.
  TSignalConnections* connections = new TSignalConnections(this);  // owned

 private:
  std::vector<std::string>& journal_;
  std::string name_;
};

TEST_F(SignalTest, FreeingTheConnectionsDisconnectsFromEverySignal) {
  auto* second = new TSignal(&owner_);
  auto* s = new TSubscriber(journal_, "S");
  // Connect returns the position of the signal in the list of signals, not a count of methods:
  // signal_ gets 0, second gets 1, and another method on signal_ gets 0 again.
  EXPECT_EQ(s->connections->Connect(signal_, SignalMethod<&TSubscriber::OnSignal>(s)), 0);
  EXPECT_EQ(s->connections->Connect(second, SignalMethod<&TSubscriber::OnSignal>(s)), 1);
  EXPECT_EQ(s->connections->Connect(signal_, SignalMethod<&TSubscriber::OnOther>(s)), 0);
  signal_->Connect(a_.Method());
  // These connections serve s alone, so a method of b_ is refused, and no "B" entry appears in the
  // send below.
  EXPECT_EQ(MessageOf([&] { s->connections->Connect(signal_, b_.Method()); }),
            "Подставлен метод стороннего класса"_cp);
  signal_->Emit(nullptr);
  EXPECT_EQ(journal_, (std::vector<std::string>{"A:nil", "S:other", "S"}));

  s->Free();
  EXPECT_FALSE(second->HasConnections());
  EXPECT_FALSE(signal_->IsConnected(SignalMethod<&TSubscriber::OnSignal>(s)));
  journal_.clear();
  signal_->Emit(nullptr);
  EXPECT_EQ(journal_, (std::vector<std::string>{"A:nil"}));
}

TEST_F(SignalTest, FreeingASignalFirstLeavesTheConnectionsWorking) {
  auto* first = new TSignal(&owner_);
  auto* s = new TSubscriber(journal_, "S");
  s->connections->Connect(first, SignalMethod<&TSubscriber::OnSignal>(s));
  s->connections->Connect(signal_, SignalMethod<&TSubscriber::OnSignal>(s));
  first->Free();
  // Freeing a signal must also take it out of the subscriber's list, leaving signal_ at index 0; a
  // stale entry would be used again when s is freed.
  ASSERT_EQ(s->connections->Signals().size(), 1u);
  EXPECT_EQ(s->connections->Signals()[0], signal_);
  s->connections->DisconnectMethod(SignalMethod<&TSubscriber::OnSignal>(s));
  EXPECT_FALSE(signal_->HasConnections());
  // Connecting again after DisconnectMethod shows that the list still works once its methods are
  // gone.
  s->connections->Connect(signal_, SignalMethod<&TSubscriber::OnSignal>(s));
  signal_->Emit(nullptr);
  EXPECT_EQ(journal_, (std::vector<std::string>{"S"}));
  s->Free();  // disconnects from the signal that is left, never touching the freed one
  EXPECT_FALSE(signal_->HasConnections());
}

TEST_F(SignalTest, ConnectionsForAPlainObjectTakeTheMethodsObjectAsSubscriber) {
  TSignalConnections* forPlain = TSignalConnections::CreateFor(&a_);
  EXPECT_EQ(forPlain->Owner(), nullptr);
  EXPECT_EQ(forPlain->Subscriber(), &a_);
  forPlain->Connect(signal_, a_.Method());
  forPlain->Disconnect(signal_);
  EXPECT_FALSE(signal_->HasConnections());
  EXPECT_EQ(forPlain->Signals().size(), 1u);  // the signal stays listed
  // A plain object cannot own components, so Owner() is null and the connections must be freed by
  // hand. Those made for a component are owned by it and go when s leaves scope.
  forPlain->Free();

  TSubscriber s(journal_, "S");
  TSignalConnections* forComponent = TSignalConnections::CreateFor(&s);
  EXPECT_EQ(forComponent->Owner(), &s);
  EXPECT_EQ(forComponent->Subscriber(), &s);
}

// ---- disconnecting while a send runs ----

// Frees another subscriber (whose connections then disconnect it) when called.
class TKiller : public TComponent {
 public:
  TKiller(std::vector<std::string>& journal) : TComponent(nullptr), journal_(journal) {}
  void OnSignal(TComponent*, void*) {
    journal_.push_back("K");
    // Taken by reference so that the stored pointer itself is cleared; the second send calls this
    // method again and must not free the same victims twice.
    for (TComponent*& victim : victims) {
      if (victim) victim->Free();
      victim = nullptr;
    }
  }
  std::vector<TComponent*> victims;
  TSignalConnections* connections = new TSignalConnections(this);

 private:
  std::vector<std::string>& journal_;
};

TEST_F(SignalTest, AMethodFreedDuringASendIsNotCalledAndNoOtherIsSkippedOrRepeated) {
  // Connected in the order A, V1, K, V2, B: the send runs B, V2, K, (V1), A. K frees V1 (still to
  // come) and V2 (already called).
  signal_->Connect(a_.Method());
  auto* v1 = new TSubscriber(journal_, "V1");
  v1->connections->Connect(signal_, SignalMethod<&TSubscriber::OnSignal>(v1));
  auto* killer = new TKiller(journal_);
  killer->connections->Connect(signal_, SignalMethod<&TKiller::OnSignal>(killer));
  auto* v2 = new TSubscriber(journal_, "V2");
  v2->connections->Connect(signal_, SignalMethod<&TSubscriber::OnSignal>(v2));
  signal_->Connect(b_.Method());
  // Positions are A 0, V1 1, K 2, V2 3, B 4, and the send walks downwards. Once K has freed both
  // victims the list is A 0, K 1, B 2, so a walk that merely stepped from 2 to 1 would call K
  // again.
  killer->victims = {v1, v2};

  signal_->Emit(nullptr);
  EXPECT_EQ(journal_, (std::vector<std::string>{"B:nil", "V2", "K", "A:nil"}));

  journal_.clear();
  signal_->Emit(nullptr);
  EXPECT_EQ(journal_, (std::vector<std::string>{"B:nil", "K", "A:nil"}));
  killer->Free();
}

// Disconnects itself, connects a newcomer and sends the signal again from inside a send.
class TReentrant : public TObject {
 public:
  TReentrant(TSignal* signal, TListener* newcomer, std::vector<std::string>& journal)
      : signal_(signal), newcomer_(newcomer), journal_(journal) {}
  void OnSignal(TComponent*, void*) {
    journal_.push_back("R");
    // Must come before the nested send: if still connected, this method would be reached again and
    // its second Connect of the newcomer would be refused as a duplicate.
    signal_->Disconnect(SignalMethod<&TReentrant::OnSignal>(this));
    signal_->Connect(newcomer_->Method());
    signal_->Emit(nullptr);  // nested send: sees the newcomer, not this method
  }

 private:
  TSignal* signal_;
  TListener* newcomer_;
  std::vector<std::string>& journal_;
};

TEST_F(SignalTest, NestedSendsAndConnectsDuringASendKeepEveryMethodCalledOnce) {
  signal_->Connect(a_.Method());
  TReentrant r(signal_, &c_, journal_);
  signal_->Connect(SignalMethod<&TReentrant::OnSignal>(&r));
  signal_->Connect(b_.Method());
  signal_->Emit(nullptr);
  // Outer send: B, R (which runs the nested send C, B, A), then A; C joined during the outer send.
  EXPECT_EQ(journal_, (std::vector<std::string>{"B:nil", "R", "C:nil", "B:nil", "A:nil", "A:nil"}));
  // Leaving during the send is permanent, and the newcomer is now the newest connection, so the
  // next send starts with C.
  EXPECT_FALSE(signal_->IsConnected(SignalMethod<&TReentrant::OnSignal>(&r)));
  journal_.clear();
  signal_->Emit(nullptr);
  EXPECT_EQ(journal_, (std::vector<std::string>{"C:nil", "B:nil", "A:nil"}));
}

// Frees the signal it is called by.
class TSignalFreer : public TObject {
 public:
  void OnSignal(TComponent*, void*) {
    called++;
    // Destroys the signal while its own send is still on the call stack, so that send must not
    // touch the signal or its list once this method returns.
    signal->Free();
  }
  TSignal* signal = nullptr;
  int called = 0;
};

TEST_F(SignalTest, AMethodThatFreesTheSignalEndsTheSend) {
  // A separate signal is used so that the fixture's signal_ stays alive for the final count.
  auto* doomed = new TSignal(&owner_);
  TSignalFreer freer;
  freer.signal = doomed;
  doomed->Connect(a_.Method());
  doomed->Connect(SignalMethod<&TSignalFreer::OnSignal>(&freer));
  doomed->Emit(nullptr);
  EXPECT_EQ(freer.called, 1);
  // a_ was connected first and would have been called after the freer, so an empty journal proves
  // that the send stopped there.
  EXPECT_TRUE(journal_.empty());
  EXPECT_EQ(owner_.ComponentCount(), 1);  // only signal_ is left
}

}  // namespace
}  // namespace kx
