#pragma once
// What the scenario entities need of the client half of a data source: its new-selection signal, fired
// after every selection that arrives. The client data source class implements this face beside its
// data-source base (as report items implement IKxReportItem); a data source without it is no client
// data source. UI thread only.

namespace kx {

class TSignal;

class IClientDataSource {
 public:
  virtual ~IClientDataSource() = default;
  // Sent after every new selection (ordinary or report answer); owned by the data source.
  virtual TSignal& SelectionArrivedSignal() = 0;
};

}  // namespace kx
