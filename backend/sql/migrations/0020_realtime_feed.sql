-- The realtime change feed of the document table.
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

CREATE SCHEMA IF NOT EXISTS sefta_realtime;
REVOKE ALL ON SCHEMA sefta_realtime FROM PUBLIC;

CREATE SEQUENCE IF NOT EXISTS sefta_realtime.change_seq;

CREATE UNLOGGED TABLE IF NOT EXISTS sefta_realtime.changes (
  id bigint PRIMARY KEY,
  op text NOT NULL,
  path text NOT NULL,
  collection_path text NOT NULL,
  document_id text NOT NULL,
  old_row jsonb,
  at timestamptz NOT NULL DEFAULT clock_timestamp()
);
CREATE INDEX IF NOT EXISTS changes_at_idx ON sefta_realtime.changes (at);
REVOKE ALL ON ALL TABLES IN SCHEMA sefta_realtime FROM PUBLIC;
REVOKE ALL ON ALL SEQUENCES IN SCHEMA sefta_realtime FROM PUBLIC;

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

CREATE OR REPLACE FUNCTION sefta_realtime.on_document_change() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  -- The realtime server's own read check re-creates a deleted row inside a transaction it always
  -- rolls back; that is not a change.
  IF current_setting('sefta.realtime_probe', true) = 'on' THEN
    RETURN NULL;
  END IF;
  IF TG_OP = 'INSERT' THEN
    PERFORM sefta_realtime.emit('INSERT', NEW.path, NEW.collection_path, NEW.document_id, NULL);
  ELSIF TG_OP = 'DELETE' THEN
    PERFORM sefta_realtime.emit('DELETE', OLD.path, OLD.collection_path, OLD.document_id, to_jsonb(OLD));
  ELSIF OLD.path IS DISTINCT FROM NEW.path THEN
    -- A row moved to another key: followers of the old key see it go, followers of the new one see it come.
    PERFORM sefta_realtime.emit('DELETE', OLD.path, OLD.collection_path, OLD.document_id, to_jsonb(OLD));
    PERFORM sefta_realtime.emit('INSERT', NEW.path, NEW.collection_path, NEW.document_id, NULL);
  ELSE
    PERFORM sefta_realtime.emit('UPDATE', NEW.path, NEW.collection_path, NEW.document_id, NULL);
  END IF;
  RETURN NULL;
END
$$;

DROP TRIGGER IF EXISTS sefta_documents_realtime ON public.sefta_documents;
CREATE TRIGGER sefta_documents_realtime AFTER INSERT OR UPDATE OR DELETE ON public.sefta_documents
  FOR EACH ROW EXECUTE FUNCTION sefta_realtime.on_document_change();

-- Reads the row at p_path as each group of subscribers, or (p_change set) checks which groups could
-- read the deleted row kept under that change id. p_groups is a JSON array of
-- {"role": anon|authenticated|service_role, "claims": "<claims JSON text>", "sub": "<user id>"};
-- the answer has one line per group that may read the row: its index (from 0) and, for inserts and
-- updates, the row as JSON (timestamps in the session's time zone, as the REST service renders them).
--
-- Each group runs with the role and request.jwt.* settings a REST request of that subscriber runs
-- with, so the table's policies decide. A policy that fails for a group hides the row from it.
-- Only the server's own session may call this: inside a role set by someone else (an API request)
-- it refuses, so it can never be used to switch to a more powerful role. A delete whose old row
-- cannot be put back for the check (another module's rule refuses it) answers one line with
-- group -1.
CREATE OR REPLACE FUNCTION sefta_realtime.realtime_visible(p_path text, p_change bigint, p_groups jsonb)
RETURNS TABLE (grp integer, row_json jsonb)
LANGUAGE plpgsql SET search_path = '' AS $$
DECLARE
  v_group jsonb;
  v_index integer;
  v_role text;
  v_row jsonb;
  v_old jsonb;
  v_seen boolean;
  v_visible integer[] := '{}';
  v_failed boolean := false;
BEGIN
  IF current_user <> session_user THEN
    RAISE EXCEPTION 'realtime_visible runs only in the realtime server''s own session' USING ERRCODE = '42501';
  END IF;

  IF p_change IS NULL THEN
    FOR v_group, v_index IN SELECT e.value, (e.ord - 1)::integer FROM jsonb_array_elements(p_groups) WITH ORDINALITY AS e(value, ord) LOOP
      v_role := v_group ->> 'role';
      CONTINUE WHEN v_role IS NULL OR v_role NOT IN ('anon', 'authenticated', 'service_role');
      BEGIN
        PERFORM set_config('role', v_role, true);
        PERFORM set_config('request.jwt.claims', coalesce(v_group ->> 'claims', '{}'), true);
        PERFORM set_config('request.jwt.claim.sub', coalesce(v_group ->> 'sub', ''), true);
        PERFORM set_config('request.jwt.claim.role', v_role, true);
        EXECUTE 'SELECT to_jsonb(d) FROM public.sefta_documents d WHERE d.path = $1' INTO v_row USING p_path;
        PERFORM set_config('role', 'none', true);
        IF v_row IS NOT NULL THEN
          grp := v_index;
          row_json := v_row;
          RETURN NEXT;
        END IF;
      EXCEPTION WHEN OTHERS THEN
        NULL;   -- settings fall back with the failed subtransaction; the row stays hidden from this group
      END;
    END LOOP;
    PERFORM set_config('role', 'none', true);
    RETURN;
  END IF;

  SELECT c.old_row INTO v_old FROM sefta_realtime.changes c WHERE c.id = p_change;
  IF v_old IS NULL THEN
    RETURN;
  END IF;
  BEGIN
    -- Put the old row back for the length of this block (as the service role, which bypasses
    -- row-level security), read it as each group, then undo it all by raising.
    PERFORM set_config('sefta.realtime_probe', 'on', true);
    PERFORM set_config('role', 'service_role', true);
    INSERT INTO public.sefta_documents SELECT (jsonb_populate_record(NULL::public.sefta_documents, v_old)).*
      ON CONFLICT DO NOTHING;
    FOR v_group, v_index IN SELECT e.value, (e.ord - 1)::integer FROM jsonb_array_elements(p_groups) WITH ORDINALITY AS e(value, ord) LOOP
      v_role := v_group ->> 'role';
      CONTINUE WHEN v_role IS NULL OR v_role NOT IN ('anon', 'authenticated', 'service_role');
      BEGIN
        PERFORM set_config('role', v_role, true);
        PERFORM set_config('request.jwt.claims', coalesce(v_group ->> 'claims', '{}'), true);
        PERFORM set_config('request.jwt.claim.sub', coalesce(v_group ->> 'sub', ''), true);
        PERFORM set_config('request.jwt.claim.role', v_role, true);
        EXECUTE 'SELECT EXISTS (SELECT 1 FROM public.sefta_documents d WHERE d.path = $1)' INTO v_seen USING v_old ->> 'path';
        IF v_seen THEN
          v_visible := v_visible || v_index;
        END IF;
        PERFORM set_config('role', 'service_role', true);
      EXCEPTION WHEN OTHERS THEN
        NULL;
      END;
    END LOOP;
    RAISE EXCEPTION USING ERRCODE = 'SR001', MESSAGE = 'probe undone';
  EXCEPTION
    WHEN SQLSTATE 'SR001' THEN
      NULL;
    WHEN OTHERS THEN
      v_failed := true;   -- the old row could not be put back (a rule of another module refused it)
  END;
  PERFORM set_config('role', 'none', true);
  IF v_failed THEN
    grp := -1;
    row_json := NULL;
    RETURN NEXT;
    RETURN;
  END IF;
  FOR v_index IN SELECT unnest(v_visible) LOOP
    grp := v_index;
    row_json := NULL;
    RETURN NEXT;
  END LOOP;
END
$$;

REVOKE ALL ON ALL FUNCTIONS IN SCHEMA sefta_realtime FROM PUBLIC;
