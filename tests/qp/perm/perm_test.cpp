// Permissions in queries: the permission leaf at the end of a table view
// (a row its conditions deny is dropped) and the update and delete test,
// which reads every level that can deny the table.
#include <gtest/gtest.h>

#include <cstdlib>

#include "../search_fixture.h"
#include "dbs/role/dbs_role.h"
#include "dbs/wire/dbs_wire.h"
#include "dbsclient/dbsclient.h"
#include "platform/stream/stream.h"
#include "qp/opt/qs_optim.h"
#include "qp/perm/qs_perm.h"

namespace {

using zt::in_child;
using zt::QpTree;
using zt::SearchWorld;
using Rows = std::vector<std::string>;

const std::vector<zt::FakeRow> four = {{1, 1, "a"}, {2, 1, "b"}, {2, 2, "c"}, {3, 2, "d"}};

void add_perm(dbs_role* role, const char* key, int code) {
    auto* p = static_cast<dbs_perm*>(calloc(1, sizeof(dbs_perm)));
    p->level = static_cast<int16_t>(code);
    p->compnr = -1;
    p->key = strdup(key);
    REQUIRE(dbs_role_add_perm(key, role, p) == 0);
}

// SELECT k1 FROM tab on the own road: the k1 operand.
QPoperand* select_k1(QpTree& t, SearchWorld& w, QPS_TABLE* tab) {
    t.q->query->first_table = tab;
    t.q->flags = 0;
    QPoperand* k1 = t.op(QP_COLREF);
    k1->value.colref = qp_find_colref(tab, "k1", QP_KIND_PLAIN, &w.cols[0]);
    t.q->query->out_cols = static_cast<QpColRef**>(qp_alloc(sizeof(QpColRef*)));
    t.q->query->out_cols[0] = k1->value.colref;
    t.q->query->nr_out_cols = 1;
    return k1;
}

TEST(Permission, ARowTheTableConditionsDenyIsDroppedAndTheRestPass) {
    in_child([] {
        SearchWorld w;
        w.rows = four;
        QpTree t;
        QPS_TABLE* tab = zt::art_table(t, w);
        QPoperand* k1 = select_k1(t, w, tab);
        REQUIRE_EQ(qs_optimize(t.q), 0);
        // A deny condition k1 = 2 becomes k1 <> 2 on every row.
        tab->perm_expr->left->value.p = t.leaf(QP_NE, k1, t.lng(2));
        Rows rows;
        while (qp_eval_view(t.q->query->root_view) == 0 && rows.size() < 10) rows.push_back(zt::row_keys(tab));
        REQUIRE_EQ(rows, (Rows{"1,1", "3,2"}));
        // Without access no row comes.
        REQUIRE_EQ(qs_optimize(t.q), 0);
        tab->tflags |= QT_NO_ACCESS;
        REQUIRE_EQ(qp_eval_view(t.q->query->root_view), 1);
    });
}

void read_roles(const std::vector<zt::Role>& roles) {
    std::string bytes = zt::encode_roles(roles).substr(1);
    al_stream* s = smemopen(bytes.data(), static_cast<int32_t>(bytes.size()), "r");
    dbs_wire_in in = {s, 0, 0, 0};
    dbs_read_roles(nullptr, &in);
    sclose(s);
}

TEST(Permission, ACompanyDependentTableIsCheckedPerRowUnderTheRolesConditions) {
    struct Case {
        const char* condition;
        Rows rows;
    };
    for (const Case& k : {Case{"k1 = 2", {"1,1", "3,2"}}, Case{"k1 > 1 and k2 = 2", {"1,1", "2,1"}},
                          Case{"nosuch = 2", {}}}) {
        in_child([k] {
            SearchWorld w;
            w.rows = four;
            QpTree t;
            QPS_TABLE* tab = zt::art_table(t, w);
            select_k1(t, w, tab);
            // A plain grant, and a deny condition: its rows are excluded. A
            // condition on a column the table does not have gives no access.
            read_roles({{"clerk", {{{"ART:*", 2, ""}}, {{"ART:*c", 1, k.condition}}}}});
            tab->tflags |= QT_ROLE;
            REQUIRE_EQ(qs_optimize(t.q), 0);
            Rows rows;
            while (qp_eval_view(t.q->query->root_view) == 0 && rows.size() < 10) rows.push_back(zt::row_keys(tab));
            REQUIRE_EQ(rows, k.rows);
        });
    }
}

TEST(Permission, UpdateAndDeleteAreRefusedByAnyLevelThatDenies) {
    struct Case {
        std::vector<std::pair<const char*, int>> perms;
        uint32_t statement;
        int answer;
    };
    const std::vector<Case> cases = {
        {{}, QQ_UPDATE, 0},                                        // no role
        {{{"*:*", 2}}, QQ_UPDATE, 2},                              // every table
        {{{"ART:*", 1}}, QQ_DELETE, 0},                            // the table denied outright
        {{{"*:*", 2}, {"ART:001", 1}}, QQ_UPDATE, 0},              // denied in this company
        {{{"ART:*", 2}, {"ART:*c", 1}}, QQ_DELETE, 1},             // a deny condition restricts the rows
        {{{"ART:*", 2}, {"ART:001c", 2}}, QQ_UPDATE, 1},           // a condition without the update right
        {{{"ART:*", 2}, {"ART:001c", 16}}, QQ_UPDATE, 2},
        {{{"ART:*", 1}}, QQ_SELECT, 2},                            // not a change
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        in_child([&cases, i] {
            const Case& k = cases[i];
            SearchWorld w;
            QpTree t;
            QPS_TABLE* tab = zt::art_table(t, w);
            t.q->query->first_table = tab;
            t.q->query->qflags = k.statement;
            REQUIRE(dbs_role_table_init() == 0);
            if (!k.perms.empty()) {
                dbs_role* role = nullptr;
                REQUIRE(dbs_role_new("clerk", &role) == 0);
                for (auto& [key, code] : k.perms) add_perm(role, key, code);
            }
            REQUIRE_EQ(qs_perm_update_allowed(t.q), k.answer);
        });
    }
}

}  // namespace
