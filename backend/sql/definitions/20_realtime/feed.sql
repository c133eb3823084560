-- The realtime change feed of the document table (schema, sequence and kept-rows table: migration 0020).
--
-- Every committed row change is announced on the notification channel 'sefta_realtime' with a small
-- JSON payload: {"s": sequence, "o": INSERT|UPDATE|DELETE, "p": path, "c": collection_path,
-- "d": document_id, "t": change time (UTC, microseconds)}. Notifications are delivered when the
-- writing transaction commits and in commit order, whichever way the row was written (REST, a
-- procedure, a trigger of another table, a direct session).
--
-- The payload never carries document data (NOTIFY is limited to 8000 bytes and the realtime server
-- reads every changed row again as each subscriber, under the table's policies). For a delete the
-- old row is kept for a short while in sefta_realtime.changes, so the server can check whether a
-- subscriber was allowed to read the row before it tells that subscriber about the delete. Keys too
-- long for a notification go there too, and the payload then carries "x": true instead of them.
--
-- Nothing here is reachable by the API roles: the schema has no USAGE grant, and the functions that
-- switch roles refuse to run inside a role another session set (see realtime_visible).

-- Announces one change. p_old is the old row of a delete (kept for the read check).
CREATE OR REPLACE FUNCTION sefta_realtime.emit(p_op text, p_path text, p_collection_path text, p_document_id text,
                                               p_old jsonb) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_seq bigint := nextval('sefta_realtime.change_seq');
  v_at text := to_char(clock_timestamp() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.US"Z"');
  v_payload text;
  v_stored boolean := false;
BEGIN
  IF p_old IS NOT NULL THEN
    INSERT INTO sefta_realtime.changes (id, op, path, collection_path, document_id, old_row)
    VALUES (v_seq, p_op, p_path, p_collection_path, p_document_id, p_old);
    v_stored := true;
  END IF;
  v_payload := json_build_object('s', v_seq, 'o', p_op, 'p', p_path, 'c', p_collection_path, 'd', p_document_id,
                                 't', v_at)::text;
  IF octet_length(v_payload) > 7900 THEN
    IF NOT v_stored THEN
      INSERT INTO sefta_realtime.changes (id, op, path, collection_path, document_id)
      VALUES (v_seq, p_op, p_path, p_collection_path, p_document_id);
    END IF;
    v_payload := json_build_object('s', v_seq, 'o', p_op, 't', v_at, 'x', true)::text;
  END IF;
  PERFORM pg_notify('sefta_realtime', v_payload);
END
$$;

-- The feed is the local server's: a hosted project has its own change feed, and nothing there
-- would ever read (or clear) the kept rows. The local realtime server switches the feed on for its
-- database when it starts (the row of sefta_realtime.feed_switch, migration 0580); without it the
-- triggers do nothing.
--
-- One trigger call per statement, not per row: a statement that writes many rows (a day's attendance of a
-- whole school, a class's marks) announces all of them from the statement's transition tables, each row
-- still with a notice of its own and a sequence number of its own, in the order the rows were written, all in
-- one query. An update is matched to its old row by the key (path): a row whose key the statement took away is
-- announced as deleted (the old row kept for the read check), a row under a key the statement made as inserted
-- (such a statement, rare, is announced row by row). A row whose keys are too long for a notification goes
-- through sefta_realtime.emit, which keeps them in the changes table.
CREATE OR REPLACE FUNCTION sefta_realtime.on_documents_written() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  r record;
BEGIN
  -- An insert that met no stored row (INSERT … ON CONFLICT DO UPDATE) ends its statement with an update of none.
  IF NOT EXISTS (SELECT 1 FROM sefta_new_rows)
     OR NOT coalesce((SELECT f.feed_on FROM sefta_realtime.feed_switch f WHERE f.id), false)
     -- The realtime server's own read check re-creates a deleted row inside a transaction it always rolls back;
     -- that is not a change.
     OR current_setting('sefta.realtime_probe', true) = 'on' THEN
    RETURN NULL;
  END IF;
  -- (The old rows are read only in an update's call: an insert's trigger has no such table.)
  IF TG_OP = 'UPDATE' THEN
    IF EXISTS (SELECT 1 FROM sefta_old_rows o WHERE NOT EXISTS (SELECT 1 FROM sefta_new_rows n WHERE n.path = o.path)) THEN
      FOR r IN SELECT o.path, o.collection_path, o.document_id, to_jsonb(o) AS old FROM sefta_old_rows o
                WHERE NOT EXISTS (SELECT 1 FROM sefta_new_rows n WHERE n.path = o.path) LOOP
        PERFORM sefta_realtime.emit('DELETE', r.path, r.collection_path, r.document_id, r.old);
      END LOOP;
      FOR r IN SELECT n.path, n.collection_path, n.document_id, EXISTS (SELECT 1 FROM sefta_old_rows o WHERE o.path = n.path) AS kept
                 FROM sefta_new_rows n LOOP
        PERFORM sefta_realtime.emit(CASE WHEN r.kept THEN 'UPDATE' ELSE 'INSERT' END, r.path, r.collection_path, r.document_id, NULL);
      END LOOP;
      RETURN NULL;
    END IF;
  END IF;
  -- A row's notice is sent in the same expression that draws its number, so numbers rise in the order sent. The
  -- notice is the keys and about 90 characters more; emit's limit is 7900.
  PERFORM pg_notify('sefta_realtime',
                    json_build_object('s', nextval('sefta_realtime.change_seq'), 'o', TG_OP, 'p', n.path,
                                      'c', n.collection_path, 'd', n.document_id,
                                      't', to_char(clock_timestamp() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.US"Z"'))::text)
     FROM sefta_new_rows n
    WHERE octet_length(json_build_object('p', n.path, 'c', n.collection_path, 'd', n.document_id)::text) <= 7700;
  FOR r IN SELECT n.path, n.collection_path, n.document_id FROM sefta_new_rows n
            WHERE octet_length(json_build_object('p', n.path, 'c', n.collection_path, 'd', n.document_id)::text) > 7700 LOOP
    PERFORM sefta_realtime.emit(TG_OP, r.path, r.collection_path, r.document_id, NULL);
  END LOOP;
  RETURN NULL;
END
$$;

CREATE OR REPLACE FUNCTION sefta_realtime.on_documents_deleted() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  r record;
BEGIN
  IF NOT coalesce((SELECT f.feed_on FROM sefta_realtime.feed_switch f WHERE f.id), false)
     OR current_setting('sefta.realtime_probe', true) = 'on' THEN
    RETURN NULL;
  END IF;
  FOR r IN SELECT o.path, o.collection_path, o.document_id, to_jsonb(o) AS old FROM sefta_old_rows o LOOP
    PERFORM sefta_realtime.emit('DELETE', r.path, r.collection_path, r.document_id, r.old);
  END LOOP;
  RETURN NULL;
END
$$;

-- The row-level trigger of earlier versions (and its function) are dropped by migration 0636.
DROP TRIGGER IF EXISTS sefta_documents_realtime ON public.sefta_documents;
CREATE TRIGGER sefta_documents_realtime AFTER INSERT ON public.sefta_documents
  REFERENCING NEW TABLE AS sefta_new_rows
  FOR EACH STATEMENT EXECUTE FUNCTION sefta_realtime.on_documents_written();
DROP TRIGGER IF EXISTS sefta_documents_realtime_update ON public.sefta_documents;
CREATE TRIGGER sefta_documents_realtime_update AFTER UPDATE ON public.sefta_documents
  REFERENCING OLD TABLE AS sefta_old_rows NEW TABLE AS sefta_new_rows
  FOR EACH STATEMENT EXECUTE FUNCTION sefta_realtime.on_documents_written();
DROP TRIGGER IF EXISTS sefta_documents_realtime_delete ON public.sefta_documents;
CREATE TRIGGER sefta_documents_realtime_delete AFTER DELETE ON public.sefta_documents
  REFERENCING OLD TABLE AS sefta_old_rows
  FOR EACH STATEMENT EXECUTE FUNCTION sefta_realtime.on_documents_deleted();

-- Reads the row at p_path as each group of subscribers, or (p_change set) checks which groups could
-- read the deleted row kept under that change id. p_groups is a JSON array of
-- {"role": anon|authenticated|service_role, "claims": "<claims JSON text>", "sub": "<user id>"};
-- the answer has one line per group that may read the row: its index (from 0) and, for inserts and
-- updates, the row as JSON (timestamps in the session's time zone, as the REST service renders them;
-- without the columns the database computes from data, migration 0180).
--
-- Each group runs with the role and request.jwt.* settings a REST request of that subscriber runs
-- with, so the table's policies decide. A policy that fails for a group hides the row from it.
-- Only the server's own session may call this: inside a role set by someone else (an API request)
-- it refuses, so it can never be used to switch to a more powerful role. A delete whose old row
-- cannot be put back for the check (another module's rule refuses it) answers one line with
-- group -1.
--
-- Reads for many subscriber groups are fast:
--   * the row is read with a static statement, whose plan PostgreSQL keeps for the session and
--     re-plans by itself whenever the role (and so the row-level policies) differs from the one it
--     was planned for;
--   * all groups are read inside one protected block; only when some group's read fails (a policy
--     that raises) are the groups read again one by one, each in its own block, so that one
--     failing group hides the row from that group alone.
CREATE OR REPLACE FUNCTION sefta_realtime.realtime_visible(p_path text, p_change bigint, p_groups jsonb)
RETURNS TABLE (grp integer, row_json jsonb)
LANGUAGE plpgsql SET search_path = '' AS $$
DECLARE
  v_group jsonb;
  v_index integer;
  v_role text;
  v_path text := p_path;
  v_row jsonb;
  v_old jsonb;
  v_seen boolean;
  v_grps integer[] := '{}';
  v_rows jsonb[] := '{}';
  v_one_by_one boolean := false;
  v_failed boolean := false;
BEGIN
  IF current_user <> session_user THEN
    RAISE EXCEPTION 'realtime_visible runs only in the realtime server''s own session' USING ERRCODE = '42501';
  END IF;

  IF p_change IS NOT NULL THEN
    SELECT c.old_row INTO v_old FROM sefta_realtime.changes c WHERE c.id = p_change;
    IF v_old IS NULL THEN
      RETURN;
    END IF;
    v_path := v_old ->> 'path';
  END IF;

  BEGIN
    IF p_change IS NOT NULL THEN
      -- Put the old row back for the length of this block (as the service role, which bypasses
      -- row-level security); everything in the block is undone by the exception at its end.
      PERFORM set_config('sefta.realtime_probe', 'on', true);
      PERFORM set_config('role', 'service_role', true);
      -- The stored columns computed from data are left to the database (they cannot be written).
      INSERT INTO public.sefta_documents (path, collection_path, document_id, data, created_at, updated_at)
      SELECT r.path, r.collection_path, r.document_id, r.data, r.created_at, r.updated_at
        FROM jsonb_populate_record(NULL::public.sefta_documents, v_old) AS r
        ON CONFLICT DO NOTHING;
    END IF;
    <<groups>>
    FOR pass IN 1..2 LOOP
      v_grps := '{}';
      v_rows := '{}';
      BEGIN
        FOR v_group, v_index IN SELECT e.value, (e.ord - 1)::integer FROM jsonb_array_elements(p_groups) WITH ORDINALITY AS e(value, ord) LOOP
          v_role := v_group ->> 'role';
          CONTINUE WHEN v_role IS NULL OR v_role NOT IN ('anon', 'authenticated', 'service_role');
          IF v_one_by_one THEN
            BEGIN
              PERFORM set_config('role', v_role, true), set_config('request.jwt.claims', coalesce(v_group ->> 'claims', '{}'), true),
                      set_config('request.jwt.claim.sub', coalesce(v_group ->> 'sub', ''), true),
                      set_config('request.jwt.claim.role', v_role, true);
              SELECT to_jsonb(d) - '{school_id,section_id,student_id}'::text[] INTO v_row FROM public.sefta_documents d WHERE d.path = v_path;
              IF v_row IS NOT NULL THEN
                v_grps := v_grps || v_index;
                v_rows := v_rows || v_row;
              END IF;
            EXCEPTION WHEN OTHERS THEN
              NULL;   -- this group's settings fall back with its block; it is not shown the row
            END;
          ELSE
            PERFORM set_config('role', v_role, true), set_config('request.jwt.claims', coalesce(v_group ->> 'claims', '{}'), true),
                    set_config('request.jwt.claim.sub', coalesce(v_group ->> 'sub', ''), true),
                    set_config('request.jwt.claim.role', v_role, true);
            SELECT to_jsonb(d) - '{school_id,section_id,student_id}'::text[] INTO v_row FROM public.sefta_documents d WHERE d.path = v_path;
            IF v_row IS NOT NULL THEN
              v_grps := v_grps || v_index;
              v_rows := v_rows || v_row;
            END IF;
          END IF;
        END LOOP;
        IF p_change IS NOT NULL THEN
          PERFORM set_config('role', 'service_role', true);
        END IF;
        EXIT groups;
      EXCEPTION WHEN OTHERS THEN
        IF v_one_by_one THEN
          RAISE;
        END IF;
        v_one_by_one := true;   -- the settings fell back with the block; read again one by one
        IF p_change IS NOT NULL THEN
          PERFORM set_config('role', 'service_role', true);
        END IF;
      END;
    END LOOP;
    IF p_change IS NOT NULL THEN
      RAISE EXCEPTION USING ERRCODE = 'SR001', MESSAGE = 'probe undone';
    END IF;
  EXCEPTION
    WHEN SQLSTATE 'SR001' THEN
      NULL;
    WHEN OTHERS THEN
      v_failed := true;   -- the deleted row could not be put back (a rule of another module refused it)
  END;
  PERFORM set_config('role', 'none', true);

  IF v_failed THEN
    IF p_change IS NULL THEN
      RAISE EXCEPTION 'reading the changed row failed';
    END IF;
    grp := -1;
    row_json := NULL;
    RETURN NEXT;
    RETURN;
  END IF;
  FOR i IN 1 .. coalesce(array_length(v_grps, 1), 0) LOOP
    grp := v_grps[i];
    -- Deletes answer which groups could read the row, never its data.
    row_json := CASE WHEN p_change IS NULL THEN v_rows[i] END;
    RETURN NEXT;
  END LOOP;
END
$$;

-- Decides, for a batch of changed rows (inserts and updates; p_paths, in the order they were
-- committed) and the subscriber groups that follow them (p_groups, as for realtime_visible), which
-- groups may read each row. The answer has one line per changed row at least one group may read: its
-- index in p_paths (from 1), the row as JSON (as realtime_visible renders it) and the indexes of the
-- groups (from 0) that may read it.
--
-- One statement per group decides for the whole batch: the table's policies run as that group (role
-- and request.jwt.* settings, as for a REST request), so the per-caller values the rules compute once
-- per statement are computed once per group and batch rather than once per group and change, and each
-- row is rendered once rather than once per group. The function is STABLE so that all its statements
-- see one snapshot: the rows rendered are the very versions the groups were judged on (a row updated
-- meanwhile is neither judged on one version nor sent as another). When some group's read fails (a
-- policy that raises), the groups are judged again one by one and row by row, each in its own block,
-- so that the failure hides only that row from that group.
-- p_claims: null when every group carries its claims ("claims"); else the JSON list of the groups' claims texts in
-- their order (a group's own "claims" still counts first). The server sends the signed-in groups' claims that way:
-- the checker reads them only for a batch that needs them, so the claims of hundreds of groups (most of the
-- groups' text) are not parsed for every change.
CREATE OR REPLACE FUNCTION sefta_realtime.realtime_visible_rows(p_paths text[], p_groups jsonb, p_claims text)
RETURNS TABLE (change integer, row_json jsonb, groups integer[])
LANGUAGE plpgsql STABLE SET search_path = '' AS $$
DECLARE
  v_claims jsonb;
  v_group_claims text;
  v_group jsonb;
  v_index integer;
  v_role text;
  v_found text[];
  v_path text;
  v_paths text[] := '{}';
  v_groups integer[] := '{}';
  v_one_by_one boolean := false;
  v_checked boolean := false;
  v_rows public.sefta_documents[];
  v_fast_paths text[] := '{}';
  v_fast_groups integer[] := '{}';
BEGIN
  IF current_user <> session_user THEN
    RAISE EXCEPTION 'realtime_visible_rows runs only in the realtime server''s own session' USING ERRCODE = '42501';
  END IF;
  IF coalesce(cardinality(p_paths), 0) = 0 THEN
    RETURN;
  END IF;
  -- The signed-in groups are judged all at once by the checker generated from the table's read
  -- policies (checker.sql), when one matching the policies of the moment is in place. When it is not,
  -- or when its statement fails (a policy that raises for a row), they are judged one group at a
  -- time below, under the table's row-level security.
  IF sefta_realtime.checker_is_current() THEN
    BEGIN
      PERFORM set_config('role', 'service_role', true);
      v_rows := ARRAY(SELECT d FROM public.sefta_documents d WHERE d.path = ANY (p_paths));
      PERFORM set_config('role', 'none', true);
      SELECT coalesce(array_agg(j.rt_path), '{}'), coalesce(array_agg(j.rt_group), '{}') INTO v_fast_paths, v_fast_groups
        FROM sefta_realtime.checker_judge(v_rows, p_groups, p_claims) AS j;
      v_checked := true;
    EXCEPTION WHEN OTHERS THEN
      v_checked := false;   -- the settings fell back with the block
    END;
  END IF;
  <<passes>>
  FOR pass IN 1..2 LOOP
    v_paths := v_fast_paths;
    v_groups := v_fast_groups;
    BEGIN
      -- The groups the checker judged are not gone through again.
      FOR v_group, v_index IN SELECT e.value, (e.ord - 1)::integer FROM jsonb_array_elements(p_groups) WITH ORDINALITY AS e(value, ord)
                               WHERE NOT (v_checked AND e.value ->> 'role' = 'authenticated') LOOP
        v_role := v_group ->> 'role';
        CONTINUE WHEN v_role IS NULL OR v_role NOT IN ('anon', 'authenticated', 'service_role');
        v_group_claims := v_group ->> 'claims';
        IF v_group_claims IS NULL AND p_claims IS NOT NULL THEN
          IF v_claims IS NULL THEN
            v_claims := p_claims::jsonb;
          END IF;
          v_group_claims := v_claims ->> v_index;
        END IF;
        IF v_one_by_one THEN
          FOREACH v_path IN ARRAY p_paths LOOP
            BEGIN
              PERFORM set_config('role', v_role, true), set_config('request.jwt.claims', coalesce(v_group_claims, '{}'), true),
                      set_config('request.jwt.claim.sub', coalesce(v_group ->> 'sub', ''), true),
                      set_config('request.jwt.claim.role', v_role, true);
              IF EXISTS (SELECT 1 FROM public.sefta_documents d WHERE d.path = v_path) THEN
                v_paths := v_paths || v_path;
                v_groups := v_groups || v_index;
              END IF;
            EXCEPTION WHEN OTHERS THEN
              NULL;   -- this group's settings fall back with its block; it is not shown this row
            END;
          END LOOP;
        ELSE
          PERFORM set_config('role', v_role, true), set_config('request.jwt.claims', coalesce(v_group_claims, '{}'), true),
                  set_config('request.jwt.claim.sub', coalesce(v_group ->> 'sub', ''), true),
                  set_config('request.jwt.claim.role', v_role, true);
          -- The rows are found by their key (the table's primary key), never by a scan that would
          -- run the policies over other rows.
          SELECT array_agg(d.path) INTO v_found FROM public.sefta_documents d WHERE d.path = ANY (p_paths);
          IF v_found IS NOT NULL THEN
            FOREACH v_path IN ARRAY v_found LOOP
              v_paths := v_paths || v_path;
              v_groups := v_groups || v_index;
            END LOOP;
          END IF;
        END IF;
      END LOOP;
      EXIT passes;
    EXCEPTION WHEN OTHERS THEN
      IF v_one_by_one THEN
        RAISE;
      END IF;
      v_one_by_one := true;   -- the settings fell back with the block; judge again one by one
    END;
  END LOOP;
  -- The rows themselves are read as the service role (which bypasses row-level security), once each,
  -- in this function's snapshot. A path that comes twice in the batch (an insert and its update)
  -- answers for both, each group once.
  PERFORM set_config('role', 'service_role', true);
  RETURN QUERY
    SELECT p.ord::integer, to_jsonb(d) - '{school_id,section_id,student_id}'::text[], v.gs
      FROM (SELECT x.path, array_agg(DISTINCT x.g ORDER BY x.g) AS gs FROM unnest(v_paths, v_groups) AS x(path, g) GROUP BY x.path) AS v
      JOIN unnest(p_paths) WITH ORDINALITY AS p(path, ord) ON p.path = v.path
      JOIN public.sefta_documents d ON d.path = v.path
     ORDER BY p.ord;
  PERFORM set_config('role', 'none', true);
END
$$;

-- Groups that carry their claims.
CREATE OR REPLACE FUNCTION sefta_realtime.realtime_visible_rows(p_paths text[], p_groups jsonb)
RETURNS TABLE (change integer, row_json jsonb, groups integer[])
LANGUAGE sql STABLE SET search_path = '' AS $$
  SELECT * FROM sefta_realtime.realtime_visible_rows(p_paths, p_groups, NULL::text)
$$;

-- The batch judged on callers kept across changes (checker_facts_fill, checker_judge_facts; see checker.sql and
-- backend/server/src/realtime/README.md). p_ids are the server's numbers of the signed-in groups, all with a user id;
-- the answer is that of realtime_visible_rows, group indexes being positions in p_ids. One line with change -1 when
-- the batch must be asked again the usual way: the checker or the keeping of callers is off or out of date, the
-- session does not hold every group (it was started afresh), or a statement failed. The kept callers are brought up
-- to date first, in a statement of their own; the rows and their judgement then share one snapshot (the inner
-- function is STABLE), which is later than the one the callers were worked out in: a change of what a caller is made
-- of committed before the batch's changes was announced before them, so the server has counted it already.
CREATE OR REPLACE FUNCTION sefta_realtime.realtime_visible_rows_facts(p_paths text[], p_ids integer[], p_new jsonb,
                                                                       p_students text[], p_epoch bigint, p_reset boolean)
RETURNS TABLE (change integer, row_json jsonb, groups integer[])
LANGUAGE plpgsql SET search_path = '' AS $$
DECLARE
  v_missing integer;
BEGIN
  IF current_user <> session_user THEN
    RAISE EXCEPTION 'realtime_visible_rows_facts runs only in the realtime server''s own session' USING ERRCODE = '42501';
  END IF;
  IF NOT sefta_realtime.checker_is_current() OR left(sefta_realtime.checker_facts_state(), 3) <> 'on:' THEN
    RETURN QUERY SELECT -1, NULL::jsonb, NULL::integer[];
    RETURN;
  END IF;
  BEGIN
    v_missing := sefta_realtime.checker_facts_fill(p_ids, p_new, p_students, p_epoch, p_reset,
                                                   ARRAY(SELECT DISTINCT d.collection_path FROM public.sefta_documents d
                                                          WHERE d.path = ANY (p_paths)));
  EXCEPTION WHEN OTHERS THEN
    v_missing := -1;
  END;
  IF v_missing <> 0 THEN
    RETURN QUERY SELECT -1, NULL::jsonb, NULL::integer[];
    RETURN;
  END IF;
  BEGIN
    RETURN QUERY SELECT * FROM sefta_realtime.realtime_visible_rows_judged(p_paths, p_ids);
  EXCEPTION WHEN OTHERS THEN
    RETURN QUERY SELECT -1, NULL::jsonb, NULL::integer[];
  END;
END
$$;

CREATE OR REPLACE FUNCTION sefta_realtime.realtime_visible_rows_judged(p_paths text[], p_ids integer[])
RETURNS TABLE (change integer, row_json jsonb, groups integer[])
LANGUAGE plpgsql STABLE SET search_path = '' AS $$
DECLARE
  v_rows public.sefta_documents[];
BEGIN
  IF current_user <> session_user THEN
    RAISE EXCEPTION 'realtime_visible_rows_judged runs only in the realtime server''s own session' USING ERRCODE = '42501';
  END IF;
  PERFORM set_config('role', 'service_role', true);
  v_rows := ARRAY(SELECT d FROM public.sefta_documents d WHERE d.path = ANY (p_paths));
  PERFORM set_config('role', 'none', true);
  RETURN QUERY
    WITH j AS (SELECT * FROM sefta_realtime.checker_judge_facts(v_rows, p_ids))
    SELECT p.ord::integer, to_jsonb(d) - '{school_id,section_id,student_id}'::text[], v.gs
      FROM (SELECT j.rt_path AS path, array_agg(DISTINCT j.rt_group ORDER BY j.rt_group) AS gs FROM j GROUP BY j.rt_path) AS v
      JOIN unnest(p_paths) WITH ORDINALITY AS p(path, ord) ON p.path = v.path
      JOIN unnest(v_rows) AS d ON d.path = v.path
     ORDER BY p.ord;
END
$$;

-- What callers are made of beside the documents: the auth accounts (deleted, banned, their address) and the
-- deployment settings (the address kept from signing in). A change of them is announced on the feed's channel as
-- {"f": 1}, at commit and in commit order like the documents' changes, so the realtime server works its kept callers
-- out again before it judges any change committed after it. Only while the local server has switched the feed on.
CREATE OR REPLACE FUNCTION sefta_realtime.on_caller_source_change() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  IF coalesce((SELECT f.feed_on FROM sefta_realtime.feed_switch f WHERE f.id), false) THEN
    PERFORM pg_notify('sefta_realtime', '{"f":1}');
  END IF;
  RETURN NULL;
END
$$;

DROP TRIGGER IF EXISTS sefta_realtime_auth_users ON auth.users;
CREATE TRIGGER sefta_realtime_auth_users AFTER INSERT OR DELETE ON auth.users
  FOR EACH STATEMENT EXECUTE FUNCTION sefta_realtime.on_caller_source_change();
-- A sign-in writes the account too (its last sign-in): only the columns callers are made of count.
DROP TRIGGER IF EXISTS sefta_realtime_auth_users_update ON auth.users;
CREATE TRIGGER sefta_realtime_auth_users_update AFTER UPDATE ON auth.users
  FOR EACH ROW WHEN (OLD.id IS DISTINCT FROM NEW.id OR OLD.email IS DISTINCT FROM NEW.email
                     OR OLD.deleted_at IS DISTINCT FROM NEW.deleted_at OR OLD.banned_until IS DISTINCT FROM NEW.banned_until)
  EXECUTE FUNCTION sefta_realtime.on_caller_source_change();
DROP TRIGGER IF EXISTS sefta_realtime_auth_users_truncate ON auth.users;
CREATE TRIGGER sefta_realtime_auth_users_truncate AFTER TRUNCATE ON auth.users
  FOR EACH STATEMENT EXECUTE FUNCTION sefta_realtime.on_caller_source_change();
DROP TRIGGER IF EXISTS sefta_realtime_deployment_settings ON sefta_private.deployment_settings;
CREATE TRIGGER sefta_realtime_deployment_settings AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON sefta_private.deployment_settings
  FOR EACH STATEMENT EXECUTE FUNCTION sefta_realtime.on_caller_source_change();

-- Nothing of the feed's schema is for the API roles (a hosted project's defaults would grant them
-- new functions).
REVOKE ALL ON SCHEMA sefta_realtime FROM PUBLIC, anon, authenticated, service_role;
REVOKE ALL ON ALL FUNCTIONS IN SCHEMA sefta_realtime FROM PUBLIC, anon, authenticated, service_role;
REVOKE ALL ON ALL TABLES IN SCHEMA sefta_realtime FROM PUBLIC, anon, authenticated, service_role;
REVOKE ALL ON ALL SEQUENCES IN SCHEMA sefta_realtime FROM PUBLIC, anon, authenticated, service_role;
