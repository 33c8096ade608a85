#pragma once

#include <functional>
#include <memory>
#include <string>

#include "catalog/CircuitItemsSpec.h"
#include "catalog/CircuitSheet.h"
#include "catalog/DesignItemFactory.h"

namespace torvex {

// Reads the whole text of a user block's source file (the item's "FileName"
// attribute as written); throws std::runtime_error when it cannot.
using SourceReader = std::function<std::string(const std::string& path)>;

// Creates circuit items and rewrites the spec copies of the item types whose
// shape depends on data outside the catalog: a wire's length, the pins of a
// hierarchical sheet and the ports of Verilog and C blocks.
class CircuitItemFactory : public DesignItemFactory {
public:
    // Neither argument is owned; both must outlive the factory's use.
    CircuitItemFactory(const CircuitItemsSpec& catalog, SourceReader readSource);

    std::unique_ptr<DesignItem> createItem(unsigned int id) const override;
    std::unique_ptr<DesignItem> createItem(const std::string& typeName) const override;

    // Updates the item's spec copy by type: "Wire" gets its "length", a
    // "Label" or "HierarchicalPin" loses its symbol lines, a
    // "HierarchicalSheet" gets one pad per pin of its sheet in `sheets`,
    // "Block" and "CBlock" get one pad per port of their source. Never throws
    // for a bad block source: the reason goes to `item.error`.
    void updateItemSpec(CircuitItem& item, const CircuitSheets& sheets) const;
    // True for the items updateItemSpec changes; the others it leaves as
    // they are, so a reader may skip copying them.
    bool updatesItemSpec(const CircuitItem& item) const;

    // A Verilog block: one pad per user port, the last six ports being the
    // block's clock and reset connections (clk, prop, phy_clk, phy_update,
    // dt, reset). On failure the block is 64 × 32 without pads and
    // `item.error` says why.
    void updateBlockSpec(CircuitItem& item) const;
    // A C block: one pad per enumerated port.
    void updateCBlockSpec(CircuitItem& item) const;

    const CircuitItemsSpec& catalog() const { return catalog_; }

private:
    enum class BlockLanguage { Verilog, C };
    void updateUserBlock(CircuitItem& item, BlockLanguage language) const;

    const CircuitItemsSpec& catalog_;
    SourceReader readSource_;
};

}  // namespace torvex
