// Permissions in queries: the permission leaf at the end of a table view
// (a row its conditions deny is dropped) and the update and delete test,
// which reads every level that can deny the table.
#include <gtest/gtest.h>

#include <cstdlib>

#include "../search_fixture.h"
#include "dbs/role/dbs_role.h"
#include "dbsbase/wire/dbs_wire.h"
#include "dbsclient/dbsclient.h"
#include "platform/stream/stream.h"
#include "qp/opt/qs_optim.h"
#include "qp/perm/qs_perm.h"
#include "dbsbase/res/dbs_resources.h"
#include "platform/res/res_main.h"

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
    dbs_wire_in in = {s, 0, 0, 0, 0};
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

// The rows of SELECT k1 FROM ART after the prepare-time permissions, with
// where as the statement's own WHERE (built by the caller on k1).
struct Prepared {
    Rows rows;
    uint32_t tflags = 0;
    bool applied = false;
};
Prepared prepare_and_read(const std::vector<zt::Role>& roles, bool own_where = false) {
    Prepared out;
    SearchWorld w;
    w.rows = four;
    QpTree t;
    QPS_TABLE* tab = zt::art_table(t, w);
    QPoperand* k1 = select_k1(t, w, tab);
    if (own_where)  // k1 = 1 OR k1 = 3
        t.q->query->where = t.chain(QN_OR, {t.leaf(QP_EQ, k1, t.lng(1)), t.leaf(QP_EQ, k1, t.lng(3))});
    read_roles(roles);
    REQUIRE_EQ(qs_mark_table_perms(t.q), 0);
    REQUIRE_EQ(qs_add_perm_exprs(t.q), 0);
    REQUIRE_EQ(qs_optimize(t.q), 0);
    while (qp_eval_view(t.q->query->root_view) == 0 && out.rows.size() < 10) out.rows.push_back(zt::row_keys(tab));
    out.tflags = tab->tflags;
    out.applied = (t.q->flags & QPS_PERMS_APPLIED) != 0;
    return out;
}

TEST(Permission, PreparedQueriesCarryTheCompanyIndependentConditionsInTheirWhere) {
    struct Case {
        std::vector<zt::Role> roles;
        bool own_where;
        Rows rows;
        bool marked, no_access, applied;
    };
    const std::vector<Case> cases = {
        {{{"all", {{{"*:*", 2, ""}}}}}, false, {"1,1", "2,1", "2,2", "3,2"}, false, false, true},
        {{{"none", {{{"*:*", 1, ""}}}}}, false, {}, false, true, true},
        {{}, false, {}, false, true, true},  // no role at all
        // A deny condition under a plain grant: its rows are excluded.
        {{{"clerk", {{{"ART:*", 2, ""}}, {{"ART:*c", 1, "k1 = 2"}}}}}, false, {"1,1", "3,2"}, false, false, true},
        {{{"clerk", {{{"ART:*", 2, ""}}, {{"ART:*c", 1, "k1 > 1 and k2 = 2"}}}}}, false, {"1,1", "2,1"}, false,
         false, true},
        // The statement's OR list is kept whole beside the condition.
        {{{"clerk", {{{"ART:*", 2, ""}}, {{"ART:*c", 1, "k1 = 3"}}}}}, true, {"1,1"}, false, false, true},
        // Roles are ORed: the second one grants what the first denies.
        {{{"a", {{{"ART:*", 2, ""}}, {{"ART:*c", 1, "k1 = 2"}}}}, {"b", {{{"AR:*", 2, ""}}}}}, false,
         {"1,1", "2,1", "2,2", "3,2"}, false, false, true},
        // An entry naming a company leaves the table to the per-row check.
        {{{"clerk", {{{"ART:100", 1, ""}}, {{"*:*", 2, ""}}}}}, false, {"1,1", "2,1", "2,2", "3,2"}, true, false,
         false},
        {{{"clerk", {{{"ARTIC:100", 1, ""}}, {{"*:*", 2, ""}}}}}, false, {"1,1", "2,1", "2,2", "3,2"}, false,
         false, true},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        in_child([&cases, i] {
            const Case& k = cases[i];
            Prepared p = prepare_and_read(k.roles, k.own_where);
            REQUIRE_EQ(p.rows, k.rows);
            REQUIRE_EQ((p.tflags & QT_ROLE) != 0, k.marked);
            REQUIRE_EQ((p.tflags & QT_NO_ACCESS) != 0, k.no_access);
            REQUIRE_EQ(p.applied, k.applied);
        });
    }
}

TEST(Permission, AUserOfTypeSSeesEveryRowWithoutConditions) {
    in_child([] {
        main_res.usertype = 'S';
        Prepared p = prepare_and_read({{"none", {{{"*:*", 1, ""}}}}});
        REQUIRE_EQ(p.rows, (Rows{"1,1", "2,1", "2,2", "3,2"}));
        REQUIRE_EQ(p.applied, true);
        REQUIRE_EQ(p.tflags & QT_NO_ACCESS, 0u);
    });
}

TEST(Permission, TheCompatibilitySwitchNeedsBothCompanyNumbersInsideOneRole) {
    for (int compat : {0, 1}) {
        in_child([compat] {
            SearchWorld w;
            QpTree t;
            QPS_TABLE* tab = zt::art_table(t, w);
            // One role grants company 1, another company 2.
            read_roles({{"one", {{{"ART:001", 2, ""}}}}, {"two", {{{"ART:002", 2, ""}}}}});
            dbs_res.zelk_sql_compat_roles = compat;
            QpEvalNode* list = nullptr;
            REQUIRE_EQ(qs_perm_table_cond(1, 2, tab, &list), compat ? 1 : 2);
            REQUIRE(list == nullptr);
            // Readable outright needs one role for both numbers.
            t.q->query->first_table = tab;
            w.dd.compnr = 2;
            REQUIRE_EQ(qs_perm_all_readable(t.q->queries), 0);
            read_roles({{"both", {{{"ART:001", 2, ""}}, {{"ART:002", 2, ""}}}}});
            REQUIRE_EQ(qs_perm_all_readable(t.q->queries), 1);
            read_roles({{"both", {{{"ART:*", 2, ""}}, {{"ART:*c", 1, "k1 = 2"}}}}});
            REQUIRE_EQ(qs_perm_all_readable(t.q->queries), 0);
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
