-- Faster reads of changed rows for many subscriber groups (same answers as before):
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
      INSERT INTO public.sefta_documents SELECT (jsonb_populate_record(NULL::public.sefta_documents, v_old)).*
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
              SELECT to_jsonb(d) INTO v_row FROM public.sefta_documents d WHERE d.path = v_path;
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
            SELECT to_jsonb(d) INTO v_row FROM public.sefta_documents d WHERE d.path = v_path;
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

REVOKE ALL ON FUNCTION sefta_realtime.realtime_visible(text, bigint, jsonb) FROM PUBLIC;

-- The feed is the local server's: a hosted project has its own change feed, and nothing there
-- would ever read (or clear) the kept rows. The local realtime server switches the feed on for its
-- database when it starts (the database setting sefta.realtime_feed = on); without it the trigger
-- does nothing.
CREATE OR REPLACE FUNCTION sefta_realtime.on_document_change() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  IF coalesce(current_setting('sefta.realtime_feed', true), '') <> 'on' THEN
    RETURN NULL;
  END IF;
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

-- Nothing of the feed's schema is for the API roles (a hosted project's defaults would grant them
-- new functions).
REVOKE ALL ON SCHEMA sefta_realtime FROM PUBLIC, anon, authenticated, service_role;
REVOKE ALL ON ALL FUNCTIONS IN SCHEMA sefta_realtime FROM PUBLIC, anon, authenticated, service_role;
REVOKE ALL ON ALL TABLES IN SCHEMA sefta_realtime FROM PUBLIC, anon, authenticated, service_role;
REVOKE ALL ON ALL SEQUENCES IN SCHEMA sefta_realtime FROM PUBLIC, anon, authenticated, service_role;
